#include "effects/video_frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "archive/regular_file.h"

struct VideoFrames {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    AVStream* stream = nullptr;
    AVIOContext* customIo = nullptr;  // reading the opened file or the memory
    int fd = -1;                      // the opened file, when not from memory

    AVRational frameDuration{1, 1};  // one frame, in seconds
    int64_t startTime = 0;           // of the stream, in its time base

    VideoStreamInfo info;

    // Index of the frame last taken from the decoder; -1 when the decoder
    // has just been positioned (opened, or seeked) and nothing came out yet.
    int32_t lastDecoded = -1;
    bool draining = false;  // the file is read to its end; the decoder is being emptied

    // The converted picture (top row first) and the bitmap of frame bitmapPosition.
    uint8_t* pixels = nullptr;
    int pixelsStride = 0;
    std::vector<uint8_t> bitmap;
    int32_t bitmapPosition = -1;
};

namespace {

void put_u16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF; }
void put_u32(uint8_t* p, uint32_t v) { put_u16(p, v & 0xFFFF), put_u16(p + 2, v >> 16); }

// A bottom-up 24-bit uncompressed header.
void write_bitmap_header(uint8_t* header, int32_t width, int32_t height, uint32_t imageBytes)
{
    std::memset(header, 0, kBitmapHeaderBytes);
    put_u32(header + 0, kBitmapHeaderBytes);
    put_u32(header + 4, static_cast<uint32_t>(width));
    put_u32(header + 8, static_cast<uint32_t>(height));
    put_u16(header + 12, 1);   // planes
    put_u16(header + 14, 24);  // bits per pixel
    put_u32(header + 20, imageBytes);
}

int64_t timestamp_of(const VideoFrames& v, int32_t position)
{
    return v.startTime + av_rescale_q(position, v.frameDuration, v.stream->time_base);
}

int32_t position_of(const VideoFrames& v, int64_t timestamp)
{
    const int64_t position = av_rescale_q_rnd(timestamp - v.startTime, v.stream->time_base, v.frameDuration,
                                              static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
}

int32_t frame_count_of(const AVStream* stream, AVRational frameDuration)
{
    int64_t count = stream->nb_frames;
    if (count <= 0 && stream->duration > 0) count = av_rescale_q(stream->duration, stream->time_base, frameDuration);
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
}

// Takes the next frame out of the decoder, feeding it packets of the stream
// as it asks for them. False at the end of the stream or on a read error.
bool decode_next(VideoFrames& v)
{
    for (;;) {
        const int received = avcodec_receive_frame(v.codec, v.frame);
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN)) return false;
        if (v.draining) return false;
        if (av_read_frame(v.format, v.packet) < 0) {
            v.draining = true;
            avcodec_send_packet(v.codec, nullptr);
            continue;
        }
        // A packet the decoder refuses is left out; the next keyframe recovers.
        if (v.packet->stream_index == v.stream->index) avcodec_send_packet(v.codec, v.packet);
        av_packet_unref(v.packet);
    }
}

bool seek_before(VideoFrames& v, int32_t position)
{
    if (av_seek_frame(v.format, v.stream->index, timestamp_of(v, position), AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(v.codec);
    v.lastDecoded = -1;
    v.draining = false;
    return true;
}

// Whether a keyframe lies beyond the next frame to decode and at or before
// position: seeking to it skips frames that decoding forward would go
// through, and gives the same picture.
bool keyframe_ahead(VideoFrames& v, int32_t position)
{
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(v.stream, timestamp_of(v, position), AVSEEK_FLAG_BACKWARD);
    return entry && (entry->flags & AVINDEX_KEYFRAME) && entry->timestamp > timestamp_of(v, v.lastDecoded + 1);
}

bool convert_frame(VideoFrames& v)
{
    const VideoStreamInfo& info = v.info;
    // Only the top-left corner is converted when the frame exceeds the limit.
    const int width = std::min(v.frame->width, info.width);
    const int height = std::min(v.frame->height, info.height);
    if (width <= 0 || height <= 0) return false;
    // Bit-exact: the processor's SIMD conversion rounds otherwise than the
    // portable code a browser's build runs, a step off in most pixels.
    v.scaler = sws_getCachedContext(v.scaler, width, height, static_cast<AVPixelFormat>(v.frame->format), width,
                                    height, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                    nullptr, nullptr);
    if (!v.scaler) return false;
    uint8_t* destination[4] = {v.pixels, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {v.pixelsStride, 0, 0, 0};
    if (sws_scale(v.scaler, v.frame->data, v.frame->linesize, 0, height, destination, destinationStride) <= 0)
        return false;

    // A frame smaller than the stream's size leaves the rest black.
    const int32_t rowBytes = 3 * info.width + bitmap_row_padding(info.width);
    uint8_t* rows = v.bitmap.data() + kBitmapHeaderBytes;
    std::memset(rows, 0, static_cast<size_t>(rowBytes) * info.height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(rows + static_cast<size_t>(info.height - 1 - y) * rowBytes,
                    v.pixels + static_cast<size_t>(y) * v.pixelsStride, static_cast<size_t>(3) * width);
    }
    return true;
}

}  // namespace

int32_t bitmap_row_padding(int32_t width)
{
    return (4 - (3 * width) % 4) % 4;
}

namespace {

// A read-only view of a file held in memory, for FFmpeg's custom I/O.
struct MemoryInput {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

int read_memory(void* opaque, uint8_t* buffer, int wanted)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t left = in->size - in->position;
    if (left <= 0) return AVERROR_EOF;
    const int count = static_cast<int>(std::min<int64_t>(wanted, left));
    std::memcpy(buffer, in->data + in->position, static_cast<size_t>(count));
    in->position += count;
    return count;
}

int64_t seek_memory(void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    if (whence & AVSEEK_SIZE) return in->size;
    int64_t position = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: position += in->position; break;
    case SEEK_END: position += in->size; break;
    default: return AVERROR(EINVAL);
    }
    if (position < 0 || position > in->size) return AVERROR(EINVAL);
    in->position = position;
    return position;
}

// The opened video file, read through its descriptor: FFmpeg never opens
// the path itself, so it reads exactly the regular file that was checked.
int read_descriptor(void* opaque, uint8_t* buffer, int wanted)
{
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(wanted));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t seek_descriptor(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t position = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

// Reads v->format through a custom I/O of these functions on opaque (an
// av_malloc block it owns from then on); false when nothing could be made.
bool attach_input(VideoFrames* v, void* opaque, int (*read)(void*, uint8_t*, int),
                  int64_t (*seek)(void*, int64_t, int))
{
    constexpr int kChunk = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kChunk));
    v->format = avformat_alloc_context();
    if (opaque && buffer && v->format) {
        v->customIo = avio_alloc_context(buffer, kChunk, 0, opaque, read, nullptr, seek);
    }
    if (!v->customIo) {
        av_free(opaque);
        av_free(buffer);
        return false;
    }
    v->format->pb = v->customIo;
    v->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

// Opens the custom I/O already set on v->format as AVI only: whatever else
// the bytes look like (a playlist, another container), they are not
// followed, and no protocol is opened on the way.
bool open_avi(VideoFrames* v)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "avi", 0);
    av_dict_set(&options, "protocol_whitelist", "", 0);
    const AVInputFormat* avi = av_find_input_format("avi");
    const bool opened = avi && avformat_open_input(&v->format, "", avi, &options) == 0;
    av_dict_free(&options);
    return opened && avformat_find_stream_info(v->format, nullptr) >= 0;
}

VideoFrames* finish_open(VideoFrames* v, bool ok);

}  // namespace

VideoFrames* video_frames_open(const char* path, std::string* problem)
{
    // The demo keeps no log; decoder complaints go nowhere.
    av_log_set_level(AV_LOG_QUIET);
    std::string why;
    const int fd = path ? open_regular_file(path, &why) : -1;
    if (fd < 0) {
        if (problem) *problem = why;
        return nullptr;
    }
    VideoFrames* v = new VideoFrames;
    v->fd = fd;
    auto* input = static_cast<int*>(av_malloc(sizeof(int)));
    if (input) *input = fd;
    const bool attached = attach_input(v, input, read_descriptor, seek_descriptor);
    VideoFrames* opened = finish_open(v, attached && open_avi(v));
    if (!opened && problem) *problem = "not an AVI video the demo can decode";
    return opened;
}

VideoFrames* video_frames_open_memory(const uint8_t* data, size_t size)
{
    av_log_set_level(AV_LOG_QUIET);
    VideoFrames* v = new VideoFrames;
    auto* input = static_cast<MemoryInput*>(av_malloc(sizeof(MemoryInput)));
    if (input) *input = MemoryInput{data, static_cast<int64_t>(size), 0};
    const bool attached = attach_input(v, input, read_memory, seek_memory);
    return finish_open(v, attached && data && size > 0 && open_avi(v));
}

namespace {

VideoFrames* finish_open(VideoFrames* v, bool ok)
{
    for (unsigned i = 0; ok && i < v->format->nb_streams; ++i) {
        if (v->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            v->stream = v->format->streams[i];
            break;
        }
    }
    const AVCodec* decoder = v->stream ? avcodec_find_decoder(v->stream->codecpar->codec_id) : nullptr;
    ok = ok && decoder && (v->codec = avcodec_alloc_context3(decoder)) &&
         avcodec_parameters_to_context(v->codec, v->stream->codecpar) >= 0 &&
         avcodec_open2(v->codec, decoder, nullptr) == 0;
    ok = ok && (v->packet = av_packet_alloc()) && (v->frame = av_frame_alloc());
    if (ok) {
        const AVStream* stream = v->stream;
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
        // Without a known rate every tick of the time base is one frame.
        v->frameDuration = rate.num > 0 && rate.den > 0 ? av_inv_q(rate) : stream->time_base;
        v->startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        v->info.frameCount = frame_count_of(stream, v->frameDuration);
        v->info.width = std::min(stream->codecpar->width, kVideoFrameLimit);
        v->info.height = std::min(stream->codecpar->height, kVideoFrameLimit);
        ok = v->info.width > 0 && v->info.height > 0;
    }
    if (ok) {
        v->pixelsStride = FFALIGN(3 * v->info.width, 64);
        v->pixels = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(v->pixelsStride) * v->info.height));
        ok = v->pixels != nullptr;
    }
    if (!ok) {
        video_frames_close(v);
        return nullptr;
    }
    const int32_t rowBytes = 3 * v->info.width + bitmap_row_padding(v->info.width);
    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(v->info.height);
    v->bitmap.assign(kBitmapHeaderBytes + size_t{imageBytes}, 0);
    write_bitmap_header(v->bitmap.data(), v->info.width, v->info.height, imageBytes);
    return v;
}

}  // namespace

VideoStreamInfo video_frames_info(const VideoFrames* video)
{
    return video ? video->info : VideoStreamInfo{};
}

const uint8_t* video_frames_get(VideoFrames* video, int32_t position)
{
    if (!video || position < 0 || position >= video->info.frameCount) return nullptr;
    VideoFrames& v = *video;
    if (position == v.bitmapPosition) return v.bitmap.data();

    const bool forward = v.lastDecoded >= 0 && position > v.lastDecoded && !keyframe_ahead(v, position);
    if (!forward && !seek_before(v, position)) return nullptr;

    while (decode_next(v)) {
        const int64_t timestamp = v.frame->best_effort_timestamp;
        v.lastDecoded = timestamp != AV_NOPTS_VALUE ? position_of(v, timestamp) : v.lastDecoded + 1;
        if (v.lastDecoded < position) continue;
        // Past the asked position only when that frame is missing from the
        // stream; the next one stands in for it.
        v.bitmapPosition = -1;
        if (!convert_frame(v)) return nullptr;
        v.bitmapPosition = position;
        return v.bitmap.data();
    }
    return nullptr;
}

void video_frames_close(VideoFrames* video)
{
    if (!video) return;
    sws_freeContext(video->scaler);
    av_free(video->pixels);
    av_frame_free(&video->frame);
    av_packet_free(&video->packet);
    avcodec_free_context(&video->codec);
    avformat_close_input(&video->format);
    if (video->customIo) {
        av_free(video->customIo->opaque);
        av_freep(&video->customIo->buffer);
        avio_context_free(&video->customIo);
    }
    if (video->fd >= 0) close(video->fd);
    delete video;
}
