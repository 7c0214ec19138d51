/*
 * Makes video clips for tests out of a function that colours pixels. Each frame is filled as RGB,
 * converted to YUV by swscale, encoded, and its packets are interleaved into the AVI. A single
 * flag, ok, carries failure through the stages: once it is false the later ones are skipped, and
 * control still reaches the common release at the end.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// Writes a small AVI file with libavcodec: frameCount frames of
// width × height at 25 frames a second, MPEG-4 part 2 in YUV 4:2:0 with a
// keyframe every gop frames and no B-frames. rgbAt(frame, x, y) gives each
// pixel as 0xRRGGBB. False when anything fails.
inline bool write_test_avi(const std::string& path, int width, int height, int frameCount, int gop,
                           const std::function<uint32_t(int frame, int x, int y)>& rgbAt)
{
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "avi", path.c_str()) < 0) return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = encoder ? avformat_new_stream(output, nullptr) : nullptr;
    AVCodecContext* codec = stream ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame* rgb = av_frame_alloc();
    AVFrame* yuv = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* converter = nullptr;
    bool ok = codec && rgb && yuv && packet;
    if (ok) {
        codec->width = width;
        codec->height = height;
        codec->time_base = {1, 25};
        codec->framerate = {25, 1};
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->gop_size = gop;
        codec->max_b_frames = 0;
        // Asks for a constant quantizer of 2, a fine one, in place of a bit rate, so the colours
        // survive well enough for a test to recognise them.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 2;
        // Has to be set before the encoder is opened, which is when it decides where its headers
        // go.
        if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(codec, encoder, nullptr) == 0 &&
             avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
    }
    if (ok) {
        stream->time_base = codec->time_base;
        rgb->format = AV_PIX_FMT_RGB24, rgb->width = width, rgb->height = height;
        yuv->format = AV_PIX_FMT_YUV420P, yuv->width = width, yuv->height = height;
        converter = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        // The order matters: the header is written through output->pb, so the file must be open by
        // then, and the stream's parameters were filled in above.
        ok = converter && av_frame_get_buffer(rgb, 0) >= 0 && av_frame_get_buffer(yuv, 0) >= 0 &&
             avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(output, nullptr) >= 0;
    }
    auto drain = [&] {
        // Ends when the encoder wants another frame or, after the flush, has no more to give.
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Writing the header may have changed the stream's time base, so the encoder's 1/25 s
            // units are converted here.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet) < 0) ok = false;
        }
    };
    for (int f = 0; ok && f < frameCount; ++f) {
        // The encoder may still hold a reference to the last frame's buffer; this gives a fresh
        // one in that case instead of drawing over it.
        ok = av_frame_make_writable(rgb) >= 0 && av_frame_make_writable(yuv) >= 0;
        for (int y = 0; ok && y < height; ++y) {
            // Rows are linesize bytes apart, which can be more than 3 × width because of
            // alignment.
            uint8_t* row = rgb->data[0] + static_cast<ptrdiff_t>(y) * rgb->linesize[0];
            for (int x = 0; x < width; ++x) {
                const uint32_t c = rgbAt(f, x, y);
                row[3 * x] = uint8_t(c >> 16), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c);
            }
        }
        ok = ok && sws_scale(converter, rgb->data, rgb->linesize, 0, height, yuv->data, yuv->linesize) > 0;
        yuv->pts = f;
        ok = ok && avcodec_send_frame(codec, yuv) >= 0;
        if (ok) drain();
    }
    if (ok) {
        // A null frame tells the encoder that the input is over, and it hands out the packets it
        // held back. They must be written before the trailer.
        avcodec_send_frame(codec, nullptr);
        drain();
        ok = av_write_trailer(output) >= 0;
    }
    // These calls accept null pointers, so whatever was not reached above needs no test. The file
    // is closed apart, since freeing the format context does not do it.
    sws_freeContext(converter);
    av_packet_free(&packet);
    av_frame_free(&yuv);
    av_frame_free(&rgb);
    avcodec_free_context(&codec);
    if (output->pb) avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}
