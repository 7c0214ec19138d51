/*
 * Starts from the whole drawable, shortens one side by integer arithmetic, then splits the
 * leftover evenly.
 */
#include "platform/letterbox.h"

PictureRect fit_picture(int32_t drawableWidth, int32_t drawableHeight, int32_t pictureWidth, int32_t pictureHeight)
{
    // Also keeps the divisions below from dividing by zero.
    if (drawableWidth <= 0 || drawableHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {};
    PictureRect r{0, 0, drawableWidth, drawableHeight};
    // Cross products compare proportions in 64 bits, beyond overflow: 1920×1080 with a 4×3 picture
    // gives 5760 > 4320, so width becomes 1440 and x 240.
    if (int64_t{drawableWidth} * pictureHeight > int64_t{drawableHeight} * pictureWidth)
        r.width = static_cast<int32_t>(int64_t{drawableHeight} * pictureWidth / pictureHeight);
    else
        r.height = static_cast<int32_t>(int64_t{drawableWidth} * pictureHeight / pictureWidth);
    r.x = (drawableWidth - r.width) / 2;
    r.y = (drawableHeight - r.height) / 2;
    return r;
}
