// When a draw may be sampled from its texture's first level alone: only
// when every triangle steps less than one texel per pixel, measured the
// way the rasterizer measures it (the longer of the two derivative vectors).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "render/texel_footprint.h"

namespace {

// A quad from (x0, y0) to (x1, y1) in pixels, texture coordinates from 0
// to `repeat` on both pairs unless the second is given.
std::vector<ModelVertex> quad(float x0, float y0, float x1, float y1, float repeat = 1, float secondRepeat = -1)
{
    const float r2 = secondRepeat < 0 ? repeat : secondRepeat;
    return {{x0, y0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
            {x1, y0, 0.5f, 0, 0, 0, 0xFFFFFFFF, repeat, 0, r2, 0},
            {x0, y1, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, repeat, 0, r2},
            {x1, y1, 0.5f, 0, 0, 0, 0xFFFFFFFF, repeat, repeat, r2, r2}};
}

// The quad turned by `angle` about its centre.
std::vector<ModelVertex> turned(std::vector<ModelVertex> vertices, float angle)
{
    float cx = 0, cy = 0;
    for (const ModelVertex& v : vertices) cx += v.x / 4, cy += v.y / 4;
    for (ModelVertex& v : vertices) {
        const float dx = v.x - cx, dy = v.y - cy;
        v.x = cx + dx * std::cos(angle) - dy * std::sin(angle);
        v.y = cy + dx * std::sin(angle) + dy * std::cos(angle);
    }
    return vertices;
}

DeviceState pixel_state()
{
    DeviceState state;
    Matrix4 pixels;
    pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
    state.transforms[static_cast<size_t>(TransformKind::Projection)] = pixels;
    return state;
}

void set_stage(DeviceState& state, TextureStageState s, uint32_t value)
{
    state.stageStates[0][static_cast<size_t>(s)] = value;
}

TEST(TexelFootprint, OnlyDrawsThatMagnifyEverywhereQualify)
{
    struct Case {
        const char* name;
        uint32_t textureWidth, textureHeight;
        std::vector<ModelVertex> vertices;
        PrimitiveType type;
        bool magnified;
        std::function<void(DeviceState&)> change = [](DeviceState&) {};
    };
    const std::vector<ModelVertex> screen = quad(0, 0, 640, 480);
    std::vector<ModelVertex> listWithOneTight = {screen[0], screen[1], screen[2]};
    // A second triangle that squeezes the whole texture into 100 pixels.
    const std::vector<ModelVertex> tight = quad(0, 0, 100, 100);
    listWithOneTight.insert(listWithOneTight.end(), {tight[1], tight[2], tight[3]});
    std::vector<ModelVertex> listWithSliver = {screen[0], screen[1], screen[2], screen[0], screen[0], screen[3]};
    Matrix4 perspective;
    perspective.perspectiveFov(60, 4.0f / 3, 1, 5000);
    // A floor running away from the camera: depth changes across it.
    std::vector<ModelVertex> floor = quad(-50, -10, 50, -10);
    floor[2].z = floor[3].z = 200;
    floor[0].z = floor[1].z = 20;

    const Case cases[] = {
        {"256 texels over the whole picture", 256, 256, screen, TriangleStrip, true},
        {"a picture stretched to 1024 x 512 over 640 x 480", 1024, 512, screen, TriangleStrip, false},
        {"one texel per pixel exactly", 512, 256, quad(0, 0, 512, 256), TriangleStrip, false},
        {"a hair under one texel per pixel", 128, 128, quad(0, 0, 136, 136), TriangleStrip, true},
        {"repeated twice over 300 pixels", 128, 128, quad(0, 0, 300, 300, 2), TriangleStrip, true},
        {"repeated three times over 300 pixels", 128, 128, quad(0, 0, 300, 300, 3), TriangleStrip, false},
        // Turned by 45 degrees each axis steps 0.905 texels in u and in v
        // at once: 1.28 along the diagonal, so it minifies.
        {"turned, under one texel along each axis but not along the diagonal", 128, 128,
         turned(quad(200, 200, 300, 300), 0.7853982f), TriangleStrip, false},
        {"turned and magnified", 64, 64, turned(quad(200, 200, 300, 300), 0.7853982f), TriangleStrip, true},
        {"a list with one minified triangle", 256, 256, listWithOneTight, TriangleList, false},
        {"a list with a triangle too thin to measure", 256, 256, listWithSliver, TriangleList, false},
        {"texture coordinates through the texture transform", 256, 256, screen, TriangleStrip, false,
         [](DeviceState& s) { set_stage(s, TextureStageState::TextureTransformFlags, TextureTransformCount2); }},
        {"coordinates from the reflection vector", 256, 256, screen, TriangleStrip, false,
         [](DeviceState& s) { set_stage(s, TextureStageState::TexCoordIndex, TexCoordCameraSpaceReflection); }},
        {"the second pair, which minifies", 256, 256, quad(0, 0, 640, 480, 1, 4), TriangleStrip, false,
         [](DeviceState& s) { set_stage(s, TextureStageState::TexCoordIndex, 1); }},
        {"a surface in perspective", 16, 16, floor, TriangleStrip, false,
         [&](DeviceState& s) { s.transforms[static_cast<size_t>(TransformKind::Projection)] = perspective; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceState state = pixel_state();
        c.change(state);
        const uint32_t primitives =
            c.type == TriangleStrip ? static_cast<uint32_t>(c.vertices.size()) - 2 : static_cast<uint32_t>(c.vertices.size()) / 3;
        EXPECT_EQ(texture_magnified_everywhere(state, Matrix4::identity(), c.textureWidth, c.textureHeight, 640, 480,
                                               c.type, primitives, c.vertices.data()),
                  c.magnified);
    }
}

TEST(TexelFootprint, TheWorldViewMatrixGivenIsTheOneMeasured)
{
    // A 64-pixel quad holding 128 texels minifies; scaled up four times by
    // the world matrix it magnifies.
    const DeviceState state = pixel_state();
    const std::vector<ModelVertex> small = quad(0, 0, 64, 64);
    EXPECT_FALSE(texture_magnified_everywhere(state, Matrix4::identity(), 128, 128, 640, 480, TriangleStrip, 2,
                                              small.data()));
    Matrix4 bigger = Matrix4::identity();
    bigger.scale(Vector3(4, 4, 1));
    EXPECT_TRUE(texture_magnified_everywhere(state, bigger, 128, 128, 640, 480, TriangleStrip, 2, small.data()));
}

}  // namespace
