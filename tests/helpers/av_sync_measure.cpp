// av-sync-measure RECORDING: reads a recording of a window flashing white
// and of the sound played with it (one video and one 16-bit audio stream,
// both stamped with the same wall clock) and prints when each flash was
// seen against when its click was heard: every offset, their median and the
// worst, in milliseconds (positive: the picture came late).
//
// A flash appears somewhere between the grab before the one that first sees
// it and that grab; its time is taken midway, which leaves an error of at
// most half the grab interval, and the printed "seen" offsets give the
// times of the grabs themselves.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kBright = 128.0;      // a grab at least this bright on average shows a flash
constexpr int kLoud = 8000;            // a sample at least this loud belongs to a click
constexpr double kQuietBefore = 0.01;  // a click starts after this long without a loud sample
constexpr double kMatchWindow = 0.25;  // a flash further than this from its click is not its own

struct Decoder {
    AVCodecContext* context = nullptr;
    AVRational timeBase{};
    ~Decoder() { avcodec_free_context(&context); }
};

bool open_decoder(AVFormatContext* format, int stream, Decoder& decoder)
{
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    decoder.timeBase = format->streams[stream]->time_base;
    return decoder.context && avcodec_parameters_to_context(decoder.context, parameters) >= 0 &&
           avcodec_open2(decoder.context, codec, nullptr) >= 0;
}

// Mean of the colour components of a packed 8-bit RGB picture, 0 to 255;
// negative for any other layout.
double mean_brightness(const AVFrame* frame)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_RGB) || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) || desc->nb_components < 3) {
        return -1.0;
    }
    double sum = 0.0;
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            for (int c = 0; c < 3; ++c) sum += row[x * desc->comp[c].step + desc->comp[c].offset];
        }
    }
    return sum / (3.0 * frame->width * frame->height);
}

struct Timeline {
    std::vector<double> grabTimes;   // every video frame
    std::vector<double> flashSeen;   // the first grab showing each flash
    std::vector<double> flashMid;    // midway between that grab and the one before
    std::vector<double> clicks;      // the first loud sample of each click
    double lastLoud = -1e9;
    bool wasBright = true;           // no flash counts before a dark grab
    bool badFormat = false;
};

void take_video(const AVFrame* frame, double time, Timeline& line)
{
    const double brightness = mean_brightness(frame);
    if (brightness < 0) {
        line.badFormat = true;
        return;
    }
    const bool bright = brightness >= kBright;
    if (bright && !line.wasBright && !line.grabTimes.empty()) {
        line.flashSeen.push_back(time);
        line.flashMid.push_back((time + line.grabTimes.back()) / 2);
    }
    line.wasBright = bright;
    line.grabTimes.push_back(time);
}

void take_audio(const AVFrame* frame, double time, double rate, Timeline& line)
{
    if (frame->format != AV_SAMPLE_FMT_S16) {
        line.badFormat = true;
        return;
    }
    const int channels = frame->ch_layout.nb_channels;
    const int16_t* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i) {
        bool loud = false;
        for (int c = 0; c < channels; ++c) loud = loud || std::abs(samples[i * channels + c]) >= kLoud;
        if (!loud) continue;
        const double at = time + i / rate;
        if (at - line.lastLoud > kQuietBefore) line.clicks.push_back(at);
        line.lastLoud = at;
    }
}

void drain(Decoder& decoder, AVFrame* frame, bool video, Timeline& line)
{
    while (avcodec_receive_frame(decoder.context, frame) >= 0) {
        const int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const double time = pts * av_q2d(decoder.timeBase);
            if (video) take_video(frame, time, line);
            else take_audio(frame, time, decoder.context->sample_rate, line);
        }
        av_frame_unref(frame);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: av-sync-measure RECORDING\n");
        return 2;
    }
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
        std::fprintf(stderr, "av-sync-measure: cannot read %s\n", argv[1]);
        return 1;
    }
    const int videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Decoder video, audio;
    if (videoStream < 0 || audioStream < 0 || !open_decoder(format, videoStream, video) ||
        !open_decoder(format, audioStream, audio)) {
        std::fprintf(stderr, "av-sync-measure: %s needs a video and an audio stream that decode\n", argv[1]);
        avformat_close_input(&format);
        return 1;
    }

    Timeline line;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const bool isVideo = packet->stream_index == videoStream;
        if (isVideo || packet->stream_index == audioStream) {
            Decoder& decoder = isVideo ? video : audio;
            if (avcodec_send_packet(decoder.context, packet) >= 0) drain(decoder, frame, isVideo, line);
        }
        av_packet_unref(packet);
    }
    for (Decoder* decoder : {&video, &audio}) {
        avcodec_send_packet(decoder->context, nullptr);
        drain(*decoder, frame, decoder == &video, line);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (line.badFormat) {
        std::fprintf(stderr, "av-sync-measure: the picture must be packed RGB and the sound 16-bit\n");
        return 1;
    }

    std::vector<double> intervals;
    for (size_t i = 1; i < line.grabTimes.size(); ++i) intervals.push_back(line.grabTimes[i] - line.grabTimes[i - 1]);
    const double grabMs = intervals.empty() ? 0.0 : 1000.0 * median(intervals);

    // Each click takes the nearest flash not yet taken, within the window.
    std::vector<bool> taken(line.flashMid.size(), false);
    std::vector<double> offsets;
    for (size_t c = 0; c < line.clicks.size(); ++c) {
        size_t best = line.flashMid.size();
        for (size_t f = 0; f < line.flashMid.size(); ++f) {
            const double distance = std::fabs(line.flashMid[f] - line.clicks[c]);
            if (!taken[f] && distance <= kMatchWindow &&
                (best == line.flashMid.size() || distance < std::fabs(line.flashMid[best] - line.clicks[c]))) {
                best = f;
            }
        }
        if (best == line.flashMid.size()) {
            std::printf("click %zu at %.4f s: no flash\n", c + 1, line.clicks[c]);
            continue;
        }
        taken[best] = true;
        const double offset = 1000.0 * (line.flashMid[best] - line.clicks[c]);
        const double seen = 1000.0 * (line.flashSeen[best] - line.clicks[c]);
        std::printf("click %zu at %.4f s: flash %+.1f ms (seen by a grab at %+.1f ms)\n", c + 1, line.clicks[c], offset,
                    seen);
        offsets.push_back(offset);
    }
    std::printf("grabs %zu, median interval %.2f ms\n", line.grabTimes.size(), grabMs);
    std::printf("flashes %zu clicks %zu matched %zu\n", line.flashMid.size(), line.clicks.size(), offsets.size());
    if (offsets.empty()) return 0;
    double worst = 0.0;
    for (double o : offsets) worst = std::fabs(o) > std::fabs(worst) ? o : worst;
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("median %+.1f ms worst %+.1f ms range %+.1f to %+.1f ms\n", median(offsets), worst, *low, *high);
    return 0;
}
