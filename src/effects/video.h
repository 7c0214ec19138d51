#pragma once

#include <cstdint>
#include <string>

#include "effects/video_frames.h"
#include "render/device.h"
#include "render/model_vertex.h"

struct DemoState;

// Frames of "video.avi" over the whole picture. The frame shown follows the
// phase, so the script decides how often the clip runs through its window.
// Each shown frame is copied into a 512 × 512 texture owned by the effect
// and drawn as one full-screen quad.

// 0 when the video is ready; anything else leaves it unavailable, and a
// video row then shows its script texture upside down.
extern int32_t video_status;
extern Texture* video_texture;
// The full-screen strip. Its first texture pairs address the W × H corner
// of video_texture with v reversed once a video is open; before that they
// span the whole texture, upside down.
extern ModelVertex video_quad[4];

// Opens "video.avi" in the working directory and makes the texture. Once,
// at load.
void open_video(DemoState& demo);
// The same with another file.
void open_video_file(DemoState& demo, const char* path);
// Why the last open_video_file found no video, in a few words ("a FIFO,
// not a regular file", "No such file or directory"); empty when it opened.
const std::string& video_open_problem();
// What the viewer misses when the script has video rows and the video did
// not open, in the words every program prints after the video's name:
// "could not be opened (a FIFO, not a regular file); video rows show their
// script texture instead". Empty when it opened or no row is a video row.
std::string video_rows_problem(const DemoState& demo);

// The draw operation of kind video. The rectangle is ignored.
void draw_video(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                int32_t right, int32_t bottom);

// Opens another file in place of the open video, with a texture of its
// own. False, with the open video kept, when the file cannot be opened.
bool replace_video_file(DemoState& demo, const char* path);
// Frame count and size of the open video; zeros when it is unavailable.
VideoStreamInfo open_video_info();

// Releases the decoder and the file; the video is unavailable afterwards.
// Once, at shutdown.
void close_video();

// The frame position for phase s in a clip of frameCount frames: the
// fraction of s (with the sign of s) times the count, truncated toward
// zero. Negative for a negative phase.
int32_t video_frame_for_phase(double s, int32_t frameCount);

// Copies a width × height bitmap (after its 40-byte header, rows
// 3 × width + rowPadding bytes apart) into the texture's top-left corner:
// source row r to texture row r, bytes B, G, R and then 0xFF per texel.
void copy_video_frame(const uint8_t* bitmap, int32_t width, int32_t height, int32_t rowPadding,
                      const LockedRect& locked);
