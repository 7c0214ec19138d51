#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Frames of a video file by position, each delivered as a packed 24-bit
// device-independent bitmap: a 40-byte header, then the rows bottom row
// first, 3 bytes per pixel (blue, green, red), each row padded with zero
// bytes to a multiple of 4. Decoded with FFmpeg from the first video stream.
//
// Frames wider or taller than video_frame_limit are cropped to their top
// left video_frame_limit × video_frame_limit corner; width and height report
// the cropped size.

struct VideoFrames;

constexpr int32_t kBitmapHeaderBytes = 40;
constexpr int32_t kVideoFrameLimit = 512;

struct VideoStreamInfo {
    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Bytes that end each bitmap row beyond its 3 × width pixel bytes: 0 … 3.
int32_t bitmap_row_padding(int32_t width);

// Opens the first video stream of the file and its decoder, reading path as
// an AVI file, opened here as a regular file only and handed to FFmpeg as
// bytes (whatever else they may be is not followed, and a FIFO is never
// waited on); null when the file is missing, not a regular file, not an
// AVI file, has no video stream, or no decoder for it, with *problem (when
// given) saying which in a few words.
VideoFrames* video_frames_open(const char* path, std::string* problem = nullptr);
// The same for an AVI file held in memory, which must outlive the frames.
VideoFrames* video_frames_open_memory(const uint8_t* data, size_t size);
VideoStreamInfo video_frames_info(const VideoFrames* video);

// The frame at position (counted from 0), or null when the position lies
// outside 0 … frameCount − 1 or the frame cannot be decoded. A position
// after the last one decoded is reached by decoding forward; any other by
// seeking to the keyframe at or before it first. The bitmap stays valid
// until the next call.
const uint8_t* video_frames_get(VideoFrames* video, int32_t position);

void video_frames_close(VideoFrames* video);
