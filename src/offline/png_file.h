#pragma once

#include <cstdint>
#include <vector>

// A PNG file in memory of a width × height picture given as RGBA bytes, rows
// from the top. Only colour is kept (8-bit RGB): the picture's alpha is what
// the clear left behind, not something a viewer sees. Empty on failure.
std::vector<uint8_t> encode_picture_png(const uint8_t* rgba, int32_t width, int32_t height);
