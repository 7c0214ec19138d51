#pragma once

#include <cstdint>

// How many of a video file's frames, from the first, can be decoded: its
// frame count when the last one can, fewer when the file is cut short (its
// header still claims them all). -1 when the file does not open as a video.
int32_t video_frames_decodable(const char* path);
