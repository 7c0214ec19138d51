#pragma once

#include <cstdint>
#include <string>

// An MP4 file being written: H.264 video of RGBA pictures at a fixed frame
// rate and, optionally, AAC audio from interleaved 16-bit samples. The
// caller hands pictures and sound in step; both are encoded as they come.
struct VideoEncoder;

struct VideoEncoderSettings {
    int32_t width = 640;
    int32_t height = 480;
    int32_t fps = 60;
    int32_t audioRate = 0;      // 0: no audio stream
    int32_t audioChannels = 0;  // 1 or 2
};

// Opens path for writing (whatever its name, the file is MP4). Null on
// failure, with error saying why; nothing is left at path then.
VideoEncoder* video_encoder_open(const std::string& path, const VideoEncoderSettings& settings, std::string& error);

// The name of the video encoder in use ("libx264" unless that is missing).
const char* video_encoder_codec_name(const VideoEncoder* encoder);

// Encodes the next picture: width × height RGBA pixels, rows from the top.
bool video_encoder_add_picture(VideoEncoder* encoder, const uint8_t* rgba, std::string& error);

// Encodes the next frameCount frames of sound (interleaved samples).
bool video_encoder_add_sound(VideoEncoder* encoder, const int16_t* samples, int64_t frameCount, std::string& error);

// Empties the encoders, writes the index and closes the file. False on a
// write error. The encoder is freed either way.
bool video_encoder_finish(VideoEncoder* encoder, std::string& error);

// Closes and frees without finishing (the file is not playable then).
void video_encoder_abandon(VideoEncoder* encoder);
