#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/demo_state.h"
#include "effects/metaballz.h"
#include "effects/sphharm.h"
#include "platform/headless.h"
#include "render/opengl/gl_device.h"

// The two 3D effects drawn by the OpenGL device on a cleared picture: where
// the shape lands, and how the metaballs are lit.

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Box {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    void add(int x, int y)
    {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
};

class Effects3dPicture : public testing::Test {
protected:
    void SetUp() override
    {
        device_ = create_headless_device(kWidth, kHeight);
        if (!device_) GTEST_SKIP() << "no EGL/OpenGL here";
        demo.device = device_.get();
        // A white texture, so that a pixel shows the lit vertex colour alone.
        Texture* white = device_->createTexture(8, 8);
        ASSERT_NE(white, nullptr);
        LockedRect locked;
        ASSERT_TRUE(device_->lockRect(white, &locked));
        for (int row = 0; row < 8; ++row) std::memset(locked.bits + row * locked.pitch, 0xFF, 8 * 4);
        device_->unlockRect(white);
        device_->setTexture(0, white);
        device_->clear(0, 1.0f);
    }

    // Brightness of every pixel (the largest of R, G and B), rows from the top.
    std::vector<int> brightness()
    {
        const std::vector<uint8_t> rgba = read_picture(*device_);
        EXPECT_EQ(rgba.size(), static_cast<size_t>(kWidth * kHeight * 4));
        std::vector<int> value(kWidth * kHeight, 0);
        for (size_t n = 0; n < value.size() && 4 * n + 2 < rgba.size(); ++n) {
            value[n] = std::max({rgba[4 * n], rgba[4 * n + 1], rgba[4 * n + 2]});
        }
        return value;
    }

    // Where the device's current transforms put the vertices, in pixels.
    Box projected(const ModelVertex* vertices, size_t count, const Matrix4& world, const Matrix4& view,
                  const Matrix4& projection)
    {
        const Matrix4 all = world.multiply(view).multiply(projection);
        Box box;
        for (size_t n = 0; n < count; ++n) {
            const ModelVertex& v = vertices[n];
            const float* m = all.m;
            const float x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
            const float y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
            const float w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
            box.add(static_cast<int>((x / w + 1) * 0.5f * kWidth), static_cast<int>((1 - y / w) * 0.5f * kHeight));
        }
        return box;
    }

    // The shape is where the projection puts it, and all else stays black.
    void expect_shape_in(const std::vector<int>& picture, const Box& expected)
    {
        Box drawn;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (picture[y * kWidth + x] > 0) drawn.add(x, y);
            }
        }
        EXPECT_NEAR(drawn.left, expected.left, 2);
        EXPECT_NEAR(drawn.right, expected.right, 2);
        EXPECT_NEAR(drawn.top, expected.top, 2);
        EXPECT_NEAR(drawn.bottom, expected.bottom, 2);
    }

    std::unique_ptr<RenderDevice> device_;
    DemoState demo;
};

Matrix4 world_of(float scale, float s)
{
    Matrix4 world;
    world.setIdentity();
    world.scale({scale, scale, scale});
    world.rotate({5 * s, 2 * s, 0});
    return world;
}

Matrix4 view_from(Vector3 eye)
{
    Matrix4 view;
    view.lookAt(eye, {0, 0, 0});
    return view;
}

Matrix4 projection()
{
    Matrix4 p;
    p.perspectiveFov(60.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    return p;
}

TEST_F(Effects3dPicture, SphharmBlobSitsInTheMiddle)
{
    prepare_sphharm();
    const float s = 0.7f;
    draw_sphharm(demo, 1.0f, 0, s, 0, 0, 640, 480);
    const std::vector<int> picture = brightness();
    const Box expected =
        projected(sphharm_work, kSphharmVertexCount, world_of(1.5f, s), view_from({20, 100, -100}), projection());
    expect_shape_in(picture, expected);
    EXPECT_NEAR((expected.left + expected.right) / 2, kWidth / 2, 40);
    EXPECT_NEAR((expected.top + expected.bottom) / 2, kHeight / 2, 40);
    // Unlit: the white texture shows as it is.
    EXPECT_GE(picture[kHeight / 2 * kWidth + kWidth / 2], 250);
}

TEST_F(Effects3dPicture, MetaballsAreBrightestFacingTheCamera)
{
    const float s = 2.25f;
    draw_metaballz(demo, 1.0f, 0, s, 0, 0, 640, 480);
    const std::vector<int> picture = brightness();
    const Box expected = projected(metaballz_triangles(), static_cast<size_t>(metaballz_vertex_count()),
                                   world_of(1.2f, s), view_from({0, 0, -100}), projection());
    expect_shape_in(picture, expected);

    // Surface seen face-on is lit fully by the light shining away from the
    // camera; along the outline the surface is seen edge-on and goes dark.
    auto covered = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight && picture[y * kWidth + x] > 0;
    };
    int brightest = 0;
    double outline = 0, inner = 0;
    int outlineCount = 0, innerCount = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!covered(x, y)) continue;
            const int value = picture[y * kWidth + x];
            brightest = std::max(brightest, value);
            if (!covered(x - 1, y) || !covered(x + 1, y) || !covered(x, y - 1) || !covered(x, y + 1)) {
                outline += value, ++outlineCount;
            } else if (covered(x - 6, y) && covered(x + 6, y) && covered(x, y - 6) && covered(x, y + 6)) {
                inner += value, ++innerCount;
            }
        }
    }
    ASSERT_GT(outlineCount, 0);
    ASSERT_GT(innerCount, 0);
    // Face-on the lit level is about 1 (the world's scale of 1.2 leaves the
    // normals a little off unit length, which is not corrected).
    EXPECT_GE(brightest, 200);
    EXPECT_LT(outline / outlineCount, 0.4 * brightest);
    EXPECT_GT(inner / innerCount, 1.5 * (outline / outlineCount));
}

}  // namespace
