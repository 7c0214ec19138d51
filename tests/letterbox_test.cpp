#include <gtest/gtest.h>

#include "platform/letterbox.h"

namespace {

TEST(Letterbox, LargestCentredRectangleOfThePicturesProportions)
{
    struct Case {
        int32_t drawableWidth, drawableHeight;
        PictureRect expected;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},         // the window
        {1280, 960, {0, 0, 1280, 960}},       // the window on a doubled-density screen
        {1280, 720, {160, 0, 960, 720}},      // 16:9: borders left and right
        {1920, 1200, {160, 0, 1600, 1200}},   // 16:10
        {1024, 1280, {0, 256, 1024, 768}},    // portrait: borders above and below
        {1366, 768, {171, 0, 1024, 768}},     // odd border: the extra pixel goes right
        {0, 768, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PictureRect r = fit_picture(c.drawableWidth, c.drawableHeight, 640, 480);
        EXPECT_EQ(r.x, c.expected.x) << c.drawableWidth << " x " << c.drawableHeight;
        EXPECT_EQ(r.y, c.expected.y) << c.drawableWidth << " x " << c.drawableHeight;
        EXPECT_EQ(r.width, c.expected.width) << c.drawableWidth << " x " << c.drawableHeight;
        EXPECT_EQ(r.height, c.expected.height) << c.drawableWidth << " x " << c.drawableHeight;
    }
}

}  // namespace
