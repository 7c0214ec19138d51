/*
 * Encodes RGBA pictures and 16-bit interleaved sound into an MP4 file through FFmpeg. Opening sets
 * up the codecs and streams, then the file and its header; pictures and sound are then added in
 * any interleaving, and finishing drains both encoders before the trailer is written. Pictures are
 * converted and encoded one by one, while sound collects in pending until it fills an encoder
 * frame. Both paths end in encode, which shares one packet and writes to one muxer. Finishing or
 * abandoning frees the encoder, after which its pointer must not be used.
 */
#include "offline/video_encoder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// Owns all its FFmpeg objects except the two streams, which belong to format. The audio members
// stay null when no sound was asked for, and a non-null audio is the test for sound elsewhere.
struct VideoEncoder {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // The next timestamp, counted in pictures: with a time base of 1/fps, picture 90 at 30 fps is
    // shown at 3 s.
    int64_t nextPicture = 0;
    int64_t nextSound = 0;          // in samples per channel
    std::vector<int16_t> pending;   // sound not yet a whole encoder frame
    int32_t soundFrameSize = 0;
    bool fileOpen = false;
    bool headerWritten = false;
};

namespace {

std::string av_message(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Works on a half-built encoder too, since the FFmpeg free functions used here accept null
// members. The file is closed first because its handle is reached through format.
void free_encoder(VideoEncoder* e)
{
    if (e->format) {
        if (e->fileOpen) avio_closep(&e->format->pb);
        avformat_free_context(e->format);
    }
    avcodec_free_context(&e->video);
    avcodec_free_context(&e->audio);
    sws_freeContext(e->scaler);
    av_frame_free(&e->picture);
    av_frame_free(&e->sound);
    av_packet_free(&e->packet);
    delete e;
}

// libx264 first; any other H.264 encoder, then MPEG-4 part 2, only where it
// is missing.
const AVCodec* find_video_codec()
{
    if (const AVCodec* codec = avcodec_find_encoder_by_name("libx264")) return codec;
    if (const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264)) return codec;
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

// Prefers 4:2:0, which players support most widely, and otherwise takes the encoder's first listed
// format. An encoder without a list is assumed to take 4:2:0.
AVPixelFormat pick_pixel_format(const AVCodec* codec)
{
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV420P) return *f;
    }
    return codec->pix_fmts[0];
}

bool codec_takes_rate(const AVCodec* codec, int rate)
{
    if (!codec->supported_samplerates) return true;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate) return true;
    }
    return false;
}

// A missing list means no here, whereas codec_takes_rate reads a missing list as any rate.
bool codec_takes_planar_float(const AVCodec* codec)
{
    if (!codec->sample_fmts) return false;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP) return true;
    }
    return false;
}

bool open_video_stream(VideoEncoder* e, const VideoEncoderSettings& s, std::string& error)
{
    const AVCodec* codec = find_video_codec();
    if (!codec) {
        error = "no H.264 or MPEG-4 video encoder in this FFmpeg";
        return false;
    }
    e->video = avcodec_alloc_context3(codec);
    if (!e->video) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* c = e->video;
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->pix_fmt = pick_pixel_format(codec);
    // At most two seconds between key frames, 120 pictures at 60 fps, which bounds how far a
    // player must decode after a seek.
    c->gop_size = std::max(1, s.fps * 2);
    // The conversion below uses the BT.601 matrix at limited range; say so.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    if (std::string(codec->name) == "libx264") {
        av_opt_set(c->priv_data, "preset", "fast", 0);
        av_opt_set(c->priv_data, "crf", "18", 0);
    } else {
        // Scales 8 Mbit/s at 640 × 480 by picture area: 1280 × 720 gives 24 Mbit/s. The 64-bit
        // start keeps the first product from overflowing an int.
        c->bit_rate = int64_t{8000000} * s.width / 640 * s.height / 480;
    }
    // MP4 keeps the codec's setup data in the file header instead of in the packets. The flag must
    // be set before the encoder is opened, as that is when the data is made.
    if (e->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        error = av_message((std::string("cannot open the video encoder ") + codec->name).c_str(), result);
        return false;
    }
    e->videoStream = avformat_new_stream(e->format, nullptr);
    if (!e->videoStream || avcodec_parameters_from_context(e->videoStream->codecpar, c) < 0) {
        error = "cannot add the video stream";
        return false;
    }
    // Only a wish: writing the header may choose another time base, so encode rescales each
    // packet's times.
    e->videoStream->time_base = c->time_base;
    e->videoStream->avg_frame_rate = c->framerate;

    e->picture = av_frame_alloc();
    if (!e->picture) {
        error = "out of memory";
        return false;
    }
    e->picture->format = c->pix_fmt;
    e->picture->width = c->width;
    e->picture->height = c->height;
    result = av_frame_get_buffer(e->picture, 0);
    if (result < 0) {
        error = av_message("cannot allocate a picture", result);
        return false;
    }
    // Source and target have the same size, so this only converts the pixel format.
    e->scaler = sws_getContext(s.width, s.height, AV_PIX_FMT_RGBA, s.width, s.height, c->pix_fmt,
                               SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!e->scaler) {
        error = "cannot convert RGBA pictures for the video encoder";
        return false;
    }
    return true;
}

bool open_audio_stream(VideoEncoder* e, const VideoEncoderSettings& s, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        error = "no AAC encoder in this FFmpeg";
        return false;
    }
    // Checked up front because encode_sound_frame writes planar floats and nothing here resamples.
    if (!codec_takes_planar_float(codec) || !codec_takes_rate(codec, s.audioRate)) {
        error = std::string("the AAC encoder ") + codec->name + " cannot take " + std::to_string(s.audioRate) +
                " Hz sound as planar floats";
        return false;
    }
    e->audio = avcodec_alloc_context3(codec);
    if (!e->audio) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* c = e->audio;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = s.audioRate;
    av_channel_layout_default(&c->ch_layout, s.audioChannels);
    c->bit_rate = 96000 * s.audioChannels;
    c->time_base = AVRational{1, s.audioRate};
    if (e->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        error = av_message("cannot open the AAC encoder", result);
        return false;
    }
    e->audioStream = avformat_new_stream(e->format, nullptr);
    if (!e->audioStream || avcodec_parameters_from_context(e->audioStream->codecpar, c) < 0) {
        error = "cannot add the audio stream";
        return false;
    }
    e->audioStream->time_base = c->time_base;
    // An encoder that accepts frames of varying length reports 0; 1024 samples, the usual AAC
    // frame length, is used then.
    e->soundFrameSize = c->frame_size > 0 ? c->frame_size : 1024;
    e->sound = av_frame_alloc();
    if (!e->sound) {
        error = "out of memory";
        return false;
    }
    return true;
}

// Hands frame (null: the end) to the encoder and writes every packet it has
// ready.
bool encode(VideoEncoder* e, AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        error = av_message("the encoder refused a frame", result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(codec, e->packet);
        // EAGAIN means the encoder wants more input before it gives another packet, and EOF that
        // it is drained after the null frame. Both are normal ends. Emptying it on each call also
        // leaves it ready to accept the next frame.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            error = av_message("encoding failed", result);
            return false;
        }
        // Timestamps go from the codec's units to the stream's: at 60 fps with a stream time base
        // of 1/15360, picture 1 becomes 256.
        av_packet_rescale_ts(e->packet, codec->time_base, stream->time_base);
        e->packet->stream_index = stream->index;
        // The muxer holds packets back as needed to order sound and picture by time, so the two
        // need not arrive in strict alternation. The packet is left blank and can be reused.
        result = av_interleaved_write_frame(e->format, e->packet);  // takes the packet's data
        if (result < 0) {
            error = av_message(("cannot write " + e->path).c_str(), result);
            return false;
        }
    }
}

// Encodes frameCount frames from the front of pending as one audio frame.
bool encode_sound_frame(VideoEncoder* e, int32_t frameCount, std::string& error)
{
    AVFrame* f = e->sound;
    // The encoder may still hold the previous frame's buffer, so this drops our reference and a
    // new buffer is allocated below rather than written over. The unref also clears the format
    // fields, which are therefore set again each time.
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = e->audio->sample_rate;
    f->nb_samples = frameCount;
    if (av_channel_layout_copy(&f->ch_layout, &e->audio->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
        error = "cannot allocate a sound frame";
        return false;
    }
    const int channels = e->audio->ch_layout.nb_channels;
    for (int ch = 0; ch < channels; ++ch) {
        float* out = reinterpret_cast<float*>(f->extended_data[ch]);
        // Splits interleaved samples into one plane per channel: in stereo, frame 3 of the second
        // channel is pending[7]. Dividing by 32768 maps -32768 to -1.0 and 32767 to just under
        // 1.0. The caller must make sure that pending holds frameCount × channels samples.
        for (int32_t i = 0; i < frameCount; ++i) out[i] = e->pending[static_cast<size_t>(i * channels + ch)] / 32768.0f;
    }
    e->pending.erase(e->pending.begin(), e->pending.begin() + static_cast<ptrdiff_t>(frameCount) * channels);
    // The time base is 1/rate, so the running sample count is the timestamp.
    f->pts = e->nextSound;
    e->nextSound += frameCount;
    return encode(e, e->audio, e->audioStream, f, error);
}

}  // namespace

VideoEncoder* video_encoder_open(const std::string& path, const VideoEncoderSettings& settings, std::string& error)
{
    // 4:2:0 stores colour at half the width and height, hence the even sizes.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.fps <= 0) {
        error = "the picture size must be even and the frame rate positive";
        return nullptr;
    }
    // A rate of 0 or less asks for a silent file: the channel count is then ignored and no audio
    // stream is made.
    if (settings.audioRate > 0 && (settings.audioChannels < 1 || settings.audioChannels > 2)) {
        error = "the sound must have one or two channels";
        return nullptr;
    }
    // This level applies to FFmpeg in the whole process, not just to this encoder.
    av_log_set_level(AV_LOG_ERROR);
    VideoEncoder* e = new VideoEncoder();
    e->path = path;
    // The name is a file's path whatever it looks like ("pipe:1", "file:x"):
    // it goes to FFmpeg behind the file protocol, the only one allowed, also
    // when the muxer opens the file again to move its index to the front.
    const std::string url = "file:" + path;
    int result = avformat_alloc_output_context2(&e->format, nullptr, "mp4", url.c_str());
    e->packet = av_packet_alloc();
    if (result < 0 || !e->format || !e->packet) {
        // When the result is not an error but an object is still null, the cause is reported as
        // lack of memory.
        error = av_message("cannot set up an MP4 file", result < 0 ? result : AVERROR(ENOMEM));
        free_encoder(e);
        return nullptr;
    }
    // Both streams must exist before the header is written, since the header describes them. The
    // file is created only afterwards, so a codec that cannot be opened leaves an existing file at
    // path untouched.
    if (!open_video_stream(e, settings, error) ||
        (settings.audioRate > 0 && !open_audio_stream(e, settings, error))) {
        free_encoder(e);
        return nullptr;
    }
    AVDictionary* protocols = nullptr;
    av_dict_set(&protocols, "protocol_whitelist", "file", 0);
    // Set on the muxer as well, because the dictionary above applies only to the open call below.
    result = av_opt_set(e->format, "protocol_whitelist", "file", 0);
    if (result >= 0) result = avio_open2(&e->format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &protocols);
    av_dict_free(&protocols);
    if (result < 0) {
        error = av_message(("cannot create " + path).c_str(), result);
        free_encoder(e);
        return nullptr;
    }
    e->fileOpen = true;
    // The index at the front, so that players can start before the end has loaded.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(e->format, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = av_message(("cannot write " + path).c_str(), result);
        free_encoder(e);
        // Removed only after free_encoder has closed it, as some systems refuse to delete an open
        // file.
        std::remove(path.c_str());
        return nullptr;
    }
    e->headerWritten = true;
    return e;
}

const char* video_encoder_codec_name(const VideoEncoder* encoder)
{
    return encoder->video->codec->name;
}

bool video_encoder_add_picture(VideoEncoder* e, const uint8_t* rgba, std::string& error)
{
    // The encoder may still refer to the last picture, for instance to look ahead. In that case
    // this gives the frame a fresh buffer, so the conversion below does not alter a picture
    // waiting to be encoded.
    const int result = av_frame_make_writable(e->picture);
    if (result < 0) {
        error = av_message("cannot reuse the picture buffer", result);
        return false;
    }
    const uint8_t* source[1] = {rgba};
    // Rows must be packed with no padding, four bytes per pixel, at the size given on opening.
    const int stride[1] = {e->video->width * 4};
    sws_scale(e->scaler, source, stride, 0, e->video->height, e->picture->data, e->picture->linesize);
    e->picture->pts = e->nextPicture++;
    return encode(e, e->video, e->videoStream, e->picture, error);
}

bool video_encoder_add_sound(VideoEncoder* e, const int16_t* samples, int64_t frameCount, std::string& error)
{
    if (!e->audio || frameCount <= 0) return true;
    const int channels = e->audio->ch_layout.nb_channels;
    e->pending.insert(e->pending.end(), samples, samples + frameCount * channels);
    // With 1024-sample stereo frames and 735 frames handed in per call, the first call leaves 1470
    // values waiting. The second brings them to 2940, encodes 2048 and keeps 892. What remains is
    // always less than one encoder frame.
    while (static_cast<int64_t>(e->pending.size()) >= int64_t{e->soundFrameSize} * channels) {
        if (!encode_sound_frame(e, e->soundFrameSize, error)) return false;
    }
    return true;
}

bool video_encoder_finish(VideoEncoder* e, std::string& error)
{
    // A null frame makes the encoder give up the pictures it still holds back. Every later step
    // runs only while ok holds, so error keeps the first failure.
    bool ok = encode(e, e->video, e->videoStream, nullptr, error);
    if (ok && e->audio) {
        const int channels = e->audio->ch_layout.nb_channels;
        if (!e->pending.empty()) {
            // A short last frame where the encoder takes one, else silence after the end.
            int32_t count = static_cast<int32_t>(e->pending.size() / channels);
            if (!(e->audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
                // With 446 stereo frames left and a size of 1024, 578 frames of zeros are added.
                count = e->soundFrameSize;
                e->pending.resize(static_cast<size_t>(count) * channels, 0);
            }
            ok = encode_sound_frame(e, count, error);
        }
        // The sound encoder is drained only after the last samples went in, since it accepts no
        // frames after a null one.
        ok = ok && encode(e, e->audio, e->audioStream, nullptr, error);
    }
    if (ok) {
        // Comes after both drains, as the index written here must cover all packets, and before
        // the close, as the file is still needed.
        const int result = av_write_trailer(e->format);
        if (result < 0) {
            error = av_message(("cannot finish " + e->path).c_str(), result);
            ok = false;
        }
    }
    if (e->fileOpen) {
        const int result = avio_closep(&e->format->pb);
        // Keeps free_encoder from closing the file a second time.
        e->fileOpen = false;
        // Buffered data may reach the disk only on closing, so a full disk can first show here.
        if (ok && result < 0) {
            error = av_message(("cannot close " + e->path).c_str(), result);
            ok = false;
        }
    }
    free_encoder(e);
    return ok;
}

// Closes the file without draining the encoders or writing a trailer, and does not delete what has
// been written. Null is accepted.
void video_encoder_abandon(VideoEncoder* encoder)
{
    if (encoder) free_encoder(encoder);
}
