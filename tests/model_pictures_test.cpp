#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "demo/demo_state.h"
#include "effects/duckfield.h"
#include "effects/render3d.h"
#include "effects/squiddly.h"
#include "models/model_file.h"
#include "models/sphere_mesh.h"
#include "platform/headless.h"
#include "render/opengl/gl_device.h"
#include "render/recording_device.h"

// The three model effects drawn by the OpenGL device on spheres: where the
// shape lands, how the default light falls on the trumpet, and which part of
// the environment texture the reflection vector picks.

namespace {

constexpr int kWidth = 640, kHeight = 480;

using DrawFunction = void (*)(DemoState&, float, int32_t, float, int32_t, int32_t, int32_t, int32_t);

struct Box {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    void add(int x, int y)
    {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
};

Model sphere(float radius, const ModelFileRules& rules)
{
    const std::vector<uint8_t> bytes = encode_model_file(sphere_mesh(24, 32, radius));
    Model model;
    EXPECT_TRUE(parse_model(bytes.data(), bytes.size(), rules, model));
    return model;
}

// Where the effect's transforms put the vertices it draws, in pixels: the
// same frame drawn on a recording device.
Box expected_box(DrawFunction draw, const DemoState& models, float progress, int32_t intParam, float floatParam)
{
    RecordingDevice recorder;
    DemoState demo;
    demo.device = &recorder;
    demo.trumpet = models.trumpet, demo.squid = models.squid, demo.duck = models.duck;
    draw(demo, progress, intParam, floatParam, 0, 0, kWidth, kHeight);
    const DeviceState& s = recorder.state;
    const Matrix4 all = s.transform(TransformKind::World)
                            .multiply(s.transform(TransformKind::View))
                            .multiply(s.transform(TransformKind::Projection));
    Box box;
    for (const RecordedCall& call : recorder.calls) {
        for (const ModelVertex& v : call.vertices) {
            const float* m = all.m;
            const float x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
            const float y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
            const float w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
            box.add(static_cast<int>((x / w + 1) * 0.5f * kWidth), static_cast<int>((1 - y / w) * 0.5f * kHeight));
        }
    }
    return box;
}

class ModelPictures : public testing::Test {
protected:
    void SetUp() override
    {
        device_ = create_headless_device(kWidth, kHeight);
        if (!device_) GTEST_SKIP() << "no EGL/OpenGL here";
        demo.device = device_.get();
        demo.trumpet = sphere(30.0f, kTrumpetRules);
        demo.squid = sphere(90.0f, kSquidRules);
        demo.duck = sphere(1000.0f, kDuckRules);  // radius 20 once scaled
    }

    // An 8 × 8 texture whose quadrants are red (top left), green (top
    // right), blue (bottom left) and white (bottom right); or all white.
    void bind_texture(bool quadrants)
    {
        Texture* texture = device_->createTexture(8, 8);
        ASSERT_NE(texture, nullptr);
        LockedRect locked;
        ASSERT_TRUE(device_->lockRect(texture, &locked));
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                uint8_t* texel = locked.bits + row * locked.pitch + 4 * column;  // B, G, R, X
                const bool top = row < 4, left = column < 4;
                const bool white = !quadrants || (!top && !left);
                texel[0] = white || (!top && left) ? 255 : 0;
                texel[1] = white || (top && !left) ? 255 : 0;
                texel[2] = white || (top && left) ? 255 : 0;
                texel[3] = 255;
            }
        }
        device_->unlockRect(texture);
        device_->setTexture(0, texture);
        device_->clear(0, 1.0f);
    }

    std::vector<uint8_t> picture() { return read_picture(*device_); }

    static const uint8_t* pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        return &rgba[4 * (static_cast<size_t>(y) * kWidth + x)];
    }

    static int brightness(const std::vector<uint8_t>& rgba, int x, int y)
    {
        const uint8_t* p = pixel(rgba, x, y);
        return std::max({p[0], p[1], p[2]});
    }

    // The box around every pixel that is not black.
    static Box drawn_box(const std::vector<uint8_t>& rgba)
    {
        Box drawn;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (brightness(rgba, x, y) > 0) drawn.add(x, y);
            }
        }
        return drawn;
    }

    // The shape covers what the projection says, and nothing else is drawn.
    void expect_shape_in(const std::vector<uint8_t>& rgba, const Box& expected)
    {
        ASSERT_EQ(rgba.size(), static_cast<size_t>(kWidth * kHeight * 4));
        const Box drawn = drawn_box(rgba);
        EXPECT_NEAR(drawn.left, expected.left, 2);
        EXPECT_NEAR(drawn.right, expected.right, 2);
        EXPECT_NEAR(drawn.top, expected.top, 2);
        EXPECT_NEAR(drawn.bottom, expected.bottom, 2);
    }

    std::unique_ptr<RenderDevice> device_;
    DemoState demo;
};

TEST_F(ModelPictures, Render3dTrumpetIsLitFromTheLeft)
{
    bind_texture(false);
    const Box expected = expected_box(draw_render3d, demo, 0.25f, 0, 1.0f);
    draw_render3d(demo, 0.25f, 0, 1.0f, 0, 0, kWidth, kHeight);
    const std::vector<uint8_t> rgba = picture();
    ASSERT_EQ(rgba.size(), static_cast<size_t>(kWidth * kHeight * 4));
    // The camera looks along -X from the plane z = 0, so world -Z is on the
    // left of the picture and the plane z = 0 through the sphere's centre
    // is the picture's middle column. The default light shines along +Z: it
    // lights the left half of the sphere, and with no ambient light the
    // right half stays black.
    const Box lit = drawn_box(rgba);
    EXPECT_NEAR(lit.left, expected.left, 2);
    EXPECT_NEAR(lit.top, expected.top, 2);
    EXPECT_NEAR(lit.bottom, expected.bottom, 2);
    // Lighting is per vertex, so the light reaches at most one triangle (a
    // 32nd of the circumference) past the middle.
    const int radius = (expected.right - expected.left) / 2;
    EXPECT_GE(lit.right, expected.centreX());
    EXPECT_LE(lit.right, expected.centreX() + radius / 5 + 2);
    // Lit by max(0, -n.z): near 1 towards the left outline.
    int brightest = 0;
    for (int x = expected.left; x < expected.centreX(); ++x) brightest = std::max(brightest, brightness(rgba, x, expected.centreY()));
    EXPECT_GE(brightest, 200);
    EXPECT_GT(brightness(rgba, expected.centreX() - 6, expected.centreY()), 0);
}

TEST_F(ModelPictures, SquiddlyPosedShapeAndReflectedQuadrants)
{
    bind_texture(false);
    const Box posed = expected_box(draw_squiddly, demo, 0.7f, 0, 1.0f);
    draw_squiddly(demo, 0.7f, 0, 1.0f, 0, 0, kWidth, kHeight);
    expect_shape_in(picture(), posed);

    // At phase 0 the squid rests, and its sphere reflects the texture's
    // quadrants the right way round: u grows to the right, v downwards.
    bind_texture(true);
    const Box rest = expected_box(draw_squiddly, demo, 1.0f, 0, 0.0f);
    draw_squiddly(demo, 1.0f, 0, 0.0f, 0, 0, kWidth, kHeight);
    const std::vector<uint8_t> rgba = picture();
    expect_shape_in(rgba, rest);
    const int dx = (rest.right - rest.left) / 6, dy = (rest.bottom - rest.top) / 6;
    struct Sample {
        int sx, sy;
        uint8_t r, g, b;
    };
    for (const Sample& s : {Sample{-1, -1, 255, 0, 0}, Sample{1, -1, 0, 255, 0}, Sample{-1, 1, 0, 0, 255},
                            Sample{1, 1, 255, 255, 255}}) {
        const uint8_t* p = pixel(rgba, rest.centreX() + s.sx * dx, rest.centreY() + s.sy * dy);
        EXPECT_NEAR(p[0], s.r, 40) << s.sx << "," << s.sy;
        EXPECT_NEAR(p[1], s.g, 40) << s.sx << "," << s.sy;
        EXPECT_NEAR(p[2], s.b, 40) << s.sx << "," << s.sy;
    }
}

TEST_F(ModelPictures, DuckfieldSwollenShapeUnlit)
{
    bind_texture(false);
    const Box expected = expected_box(draw_duckfield, demo, 0.6f, 0, 1.0f);
    draw_duckfield(demo, 0.6f, 0, 1.0f, 0, 0, kWidth, kHeight);
    const std::vector<uint8_t> rgba = picture();
    expect_shape_in(rgba, expected);
    // Unlit: the white texture shows as it is wherever the duck covers.
    EXPECT_GE(brightness(rgba, expected.centreX(), expected.centreY()), 250);
}

}  // namespace
