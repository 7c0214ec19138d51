// Renders the demo's video, a flight down a chequered, colour-banded tunnel
// that loops seamlessly, and writes it as Motion JPEG in an AVI file: the
// one argument is the output path.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <cstdio>
#include <vector>

#include "image.h"
#include "noise.h"

namespace {

// 512 × 384, the largest 4:3 frame the video effect keeps whole. 30 frames a
// second so that, at the rate the script plays the loop, each frame stays on
// for exactly two frames of a 60 Hz display.
constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kFrames = 180;
constexpr int kFps = 30;
constexpr float kPi = 3.14159265f;

// The demo's own colours, ring by ring: deep violet, magenta, neon pink and
// the cyan of the title's glow. 24 rings a loop, so the cycle of four closes.
constexpr float kRingHues[] = {0.76f, 0.86f, 0.94f, 0.53f};

// The tunnel seen at the point (x, y) of frame phase `phase`.
Colour tunnel_colour(float x, float y, float phase)
{
    const float scale = kWidth / 320.0f;
    const float cx = kWidth * 0.5f + std::sin(2 * kPi * phase) * 40.0f * scale;
    const float cy = kHeight * 0.5f + std::sin(4 * kPi * phase) * 25.0f * scale;
    const float dx = (x - cx) / scale, dy = (y - cy) / scale;
    const float r = std::sqrt(dx * dx + dy * dy) + 1.0f;
    const float angle = std::atan2(dy, dx) / (2 * kPi) + 0.5f;
    const float depth = 48.0f / r;
    const float u = angle * 16.0f + phase * 4.0f;  // a quarter turn of twist per loop
    const float v = depth * 6.0f + phase * 24.0f;  // 24 rings flown through per loop
    const bool chequer = (int(std::floor(u)) + int(std::floor(v))) & 1;
    // Deep colours and thin glowing seams keep the tunnel as dark as the
    // scenes around it.
    const int ring = int(std::floor(v)) & 3;
    Colour c = hsv(kRingHues[ring], 0.8f, chequer ? 0.45f : 0.1f);
    const float seam = std::fmin(std::fabs(u - std::round(u)), std::fabs(v - std::round(v)));
    c = mix({1.0f, 0.75f, 0.95f, 1}, c, smoothstep(0.0f, 0.04f, seam));
    // Far away the tunnel fades into the dark.
    const float fog = smoothstep(0.0f, 110.0f, r);
    return {c.r * fog, c.g * fog, c.b * fog, 1};
}

// Frame f of the loop, each pixel the mean of four samples so the chequers'
// edges do not crawl. Every motion completes whole turns over kFrames, so
// the frame after the last is the first again.
Canvas tunnel_frame(int f)
{
    const float phase = float(f) / kFrames;
    Canvas canvas(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour sum{0, 0, 0, 1};
            for (int k = 0; k < 4; ++k) {
                const Colour c = tunnel_colour(x + 0.25f + 0.5f * (k & 1), y + 0.25f + 0.5f * (k >> 1), phase);
                sum.r += c.r * 0.25f, sum.g += c.g * 0.25f, sum.b += c.b * 0.25f;
            }
            canvas.at(x, y) = sum;
        }
    }
    return canvas;
}

// Full-range BT.601, as JPEG stores it; chroma from 2 × 2 averages.
void to_yuv420(const Canvas& canvas, AVFrame* frame)
{
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Colour& c = canvas.at(x, y);
            frame->data[0][y * frame->linesize[0] + x] = to_byte(0.299f * c.r + 0.587f * c.g + 0.114f * c.b);
        }
    }
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const Colour& c = canvas.at(2 * x + (k & 1), 2 * y + (k >> 1));
                r += c.r * 0.25f, g += c.g * 0.25f, b += c.b * 0.25f;
            }
            frame->data[1][y * frame->linesize[1] + x] = to_byte(0.5f - 0.168736f * r - 0.331264f * g + 0.5f * b);
            frame->data[2][y * frame->linesize[2] + x] = to_byte(0.5f + 0.5f * r - 0.418688f * g - 0.081312f * b);
        }
    }
}

bool drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet)
{
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-video OUTPUT.avi\n");
        return 1;
    }
    av_log_set_level(AV_LOG_ERROR);
    const char* path = argv[1];
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", path) < 0) return 1;
    // No library version strings or other build-dependent bytes in the file.
    format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!codec || !stream) {
        std::fprintf(stderr, "make-video: no Motion JPEG encoder\n");
        return 1;
    }
    codec->width = kWidth;
    codec->height = kHeight;
    codec->time_base = {1, kFps};
    codec->framerate = {kFps, 1};
    codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
    codec->color_range = AVCOL_RANGE_JPEG;
    codec->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    codec->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        std::fprintf(stderr, "make-video: cannot open the encoder\n");
        return 1;
    }
    stream->time_base = codec->time_base;
    if (avio_open(&format->pb, path, AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0) {
        std::fprintf(stderr, "make-video: cannot write %s\n", path);
        return 1;
    }

    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    AVPacket* packet = av_packet_alloc();
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int f = 0; ok && f < kFrames; ++f) {
        ok = av_frame_make_writable(frame) >= 0;
        to_yuv420(tunnel_frame(f), frame);
        frame->pts = f;
        ok = ok && avcodec_send_frame(codec, frame) >= 0 && drain(codec, format, stream, packet);
    }
    ok = ok && avcodec_send_frame(codec, nullptr) >= 0 && drain(codec, format, stream, packet);
    ok = ok && av_write_trailer(format) >= 0;

    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avio_closep(&format->pb);
    avformat_free_context(format);
    if (!ok) std::fprintf(stderr, "make-video: encoding failed\n");
    return ok ? 0 : 1;
}
