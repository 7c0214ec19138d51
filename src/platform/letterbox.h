#pragma once

#include <cstdint>

// Where the picture goes on a drawable of another size: the largest
// rectangle of the picture's proportions that fits, centred, in drawable
// pixels from the top left. The rest of the drawable is border.
struct PictureRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

PictureRect fit_picture(int32_t drawableWidth, int32_t drawableHeight, int32_t pictureWidth, int32_t pictureHeight);
