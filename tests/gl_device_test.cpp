/*
 * Draws small quads and triangles through the headless OpenGL device, reads the back buffer into
 * memory and compares single pixels with values worked out beforehand. The fixture opens a 640 x
 * 480 device with a projection that maps one unit to one pixel. A test then sets device state,
 * draws, calls read and looks at the copy. Device state and depth carry over from one draw to the
 * next within a test, so the order of calls and the clears between cases matter. Vertex, clear and
 * factor colours are written 0xAARRGGBB, but the pixels given to make_image are 0xRRGGBBAA.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "image_fixtures.h"
#include "math/matrix4.h"
#include "platform/headless.h"
#include "render/opengl/gl_device.h"
#include "render/recording_device.h"

namespace {

struct Rgb {
    int r, g, b;
};

// Sits in the same namespace as Rgb so that argument-dependent lookup finds it when a gtest
// failure message streams a pixel.
std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// An aggregate filled by position: the corners, then z, colour and the texture corners, so
// reordering the fields would change what the tests' brace lists mean. The zero normal has no
// effect while lighting is off, which is the device's starting state.
struct Quad {
    float x0, y0, x1, y1;
    float z = 0.5f;
    uint32_t colour = 0xFFFFFFFF;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    Vector3 normal{0, 0, 0};
};

// Strip order: (x0, y0), (x1, y0), (x0, y1), (x1, y1).
std::array<ModelVertex, 4> vertices_of(const Quad& q)
{
    auto v = [&](float x, float y, float u, float t) {
        return ModelVertex{x, y, q.z, q.normal.x, q.normal.y, q.normal.z, q.colour, u, t, 0, 0};
    };
    // The strip's two triangles share the edge from (x1, y0) to (x0, y1). The reflection test
    // counts on that diagonal when it works out the centre pixel, so changing the order breaks its
    // expected value.
    return {v(q.x0, q.y0, q.u0, q.v0), v(q.x1, q.y0, q.u1, q.v0), v(q.x0, q.y1, q.u0, q.v1),
            v(q.x1, q.y1, q.u1, q.v1)};
}

// Holds the device and the last picture read from it. The picture is a copy, so a draw shows up in
// at only after another read.
class GlDeviceTest : public testing::Test {
protected:
    void SetUp() override { open(640, 480); }
    void TearDown() override
    {
        // The device is null when open skipped the test, and then there is no error state to ask
        // for.
        if (device) {
            EXPECT_EQ(static_cast<GlDevice&>(*device).takeGlError(), 0u) << "OpenGL error";
        }
    }

    void open(int32_t width, int32_t height)
    {
        // The old device is destroyed before the new one is created, so the two do not exist side
        // by side.
        device.reset();
        device = create_headless_device(width, height);
        // GTEST_SKIP returns from open only. Called from SetUp it also keeps the test body from
        // running, but a test that calls open itself must check device afterwards.
        if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
        width_ = width;
        Matrix4 pixels;
        // The projection stays 640 x 480 whatever the buffer size. On a 1280 x 960 buffer one unit
        // therefore spans two pixels, which is what the scaled cases below rely on.
        pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
        device->setTransform(TransformKind::Projection, pixels);
    }

    // Sets no render state of its own except the vertex format, so the quad is drawn with whatever
    // the test set last, including the texture still bound.
    void draw(const Quad& q)
    {
        const auto v = vertices_of(q);
        device->beginScene();
        device->setFVF(kModelVertexFormat);
        device->drawPrimitiveUP(TriangleStrip, 2, v.data(), kModelVertexStride);
        device->endScene();
    }

    // Goes through a PNG file in memory, so the device's own decoder is exercised too. PNG is
    // lossless, so the texels arrive unchanged and tests may compare with a tolerance of 0. The
    // result is null when the device refuses the image.
    Texture* texture_of(const RgbaImage& image)
    {
        const std::vector<uint8_t> file = encode_png(image);
        return device->createTextureFromFileInMemory(file.data(), file.size());
    }

    // Takes the nearest texel of the full-size level only, so a pixel shows one texel's exact
    // value and not a mixture.
    void point_sampling()
    {
        device->setSamplerState(0, SamplerState::MagFilter, FilterPoint);
        device->setSamplerState(0, SamplerState::MinFilter, FilterPoint);
        device->setSamplerState(0, SamplerState::MipFilter, FilterNone);
    }

    void read() { picture = read_picture(*device); }

    Rgb at(int x, int y) const
    {
        // Four bytes a pixel, rows from the top, with no bounds check: at(15, 15) in a 640-wide
        // picture starts at byte (15 * 640 + 15) * 4 = 38460. The alpha byte is left out.
        const uint8_t* p = &picture[(static_cast<size_t>(y) * width_ + x) * 4];
        return {p[0], p[1], p[2]};
    }

    ::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 3) const
    {
        // The tolerance applies to each channel by itself and is inclusive. It takes up rounding
        // in filtering and blending; tests with exact results pass 0.
        if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
            std::abs(actual.b - expected.b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " is not " << expected;
    }

    std::unique_ptr<RenderDevice> device;
    std::vector<uint8_t> picture;
    // The row length that at uses, so it has to match the buffer the picture was read from.
    int32_t width_ = 0;
};

// A repeatable pattern in which neighbouring texels differ, so a picture shifted by one texel
// fails. Unsigned arithmetic makes the overflow wrap in a defined way.
uint32_t noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low byte is alpha, forced to opaque so that only the three colour channels vary.
    return (h & 0xFFFFFF00u) | 0xFF;
}

TEST_F(GlDeviceTest, StartsInTheDefaultStateWithAClearedPicture)
{
    const DeviceState& s = static_cast<GlDevice&>(*device).state();
    EXPECT_EQ(s.renderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(s.renderState(RenderState::CullMode), uint32_t{CullNone});
    EXPECT_EQ(s.renderState(RenderState::Lighting), 0u);
    for (uint32_t sampler = 0; sampler < kSamplerCount; ++sampler)
        for (SamplerState k : {SamplerState::MagFilter, SamplerState::MinFilter, SamplerState::MipFilter})
            EXPECT_EQ(s.samplerState(sampler, k), uint32_t{FilterLinear});
    read();
    ASSERT_EQ(picture.size(), 640u * 480u * 4u);
    // The bitwise or is 0 only if red, green and blue are all 0.
    EXPECT_EQ(picture[0] | picture[1] | picture[2], 0);
    EXPECT_EQ(picture[3], 255);

    // A recording device gives back an empty picture, not one of blank pixels.
    RecordingDevice recording;
    EXPECT_TRUE(read_picture(recording).empty());
}

// A quad between pixel coordinates covers exactly the pixels whose centres
// lie in [x0, x1) × [y0, y1), also on a back buffer K times larger.
TEST_F(GlDeviceTest, OrthographicQuadCoversExactlyItsPixelRectangle)
{
    struct Case {
        int scale;
        float x0, y0, x1, y1;
    };
    // The last case runs past the bottom edge: at scale 3 it covers columns 3 to 5 and rows 3 to
    // 1439, as y1 = 639 is clipped by the 1440-row buffer.
    for (const Case c : {Case{1, 100, 50, 300, 150}, Case{1, 0, 0, 640, 480}, Case{1, 3, 7, 4, 8},
                         Case{2, 100, 50, 300, 150}, Case{3, 1, 1, 2, 639}}) {
        open(640 * c.scale, 480 * c.scale);
        // open may have skipped, which leaves no device to draw with.
        if (!device) return;
        device->setRenderState(RenderState::ZEnable, 0);
        draw({c.x0, c.y0, c.x1, c.y1});
        read();
        const int k = c.scale;
        int wrong = 0;
        for (int y = 0; y < 480 * k; ++y) {
            for (int x = 0; x < 640 * k; ++x) {
                // Left and top edges belong to the rectangle, right and bottom edges do not, so
                // two quads sharing an edge would neither overlap nor leave a gap.
                const bool inside = x >= c.x0 * k && x < c.x1 * k && y >= c.y0 * k && y < c.y1 * k;
                // The counter goes up only on a mismatch. The first three wrong pixels are printed
                // and the rest are just counted, which keeps a badly wrong picture from flooding
                // the log.
                if ((at(x, y).r == 255) != inside && wrong++ < 3)
                    ADD_FAILURE() << "scale " << k << ": pixel (" << x << ", " << y << ") " << at(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "rectangle " << c.x0 << ", " << c.y0 << " to " << c.x1 << ", " << c.y1;
    }
}

// A quad on pixel boundaries puts every texel on one pixel; one shifted by
// half a pixel samples between texels.
TEST_F(GlDeviceTest, PixelCentresLieOnWholeCoordinates)
{
    // A 2 × 2 checker magnified over the 4 × 4 pixels from (0, 0) to (4, 4).
    // Pixel i's centre is at i, so it samples u = i / 4, which is texel
    // position 2u − 0.5: pixel 0 lies halfway between texel 1 (wrapped) and
    // texel 0, pixel 1 on texel 0, pixel 2 halfway, pixel 3 on texel 1.
    const RgbaImage checker =
        make_image(2, 2, [](uint32_t x, uint32_t y) -> uint32_t { return (x + y) % 2 == 0 ? 0xFFFFFFFF : 0x000000FF; });
    device->setTexture(0, texture_of(checker));
    device->setRenderState(RenderState::ZEnable, 0);
    draw({0, 0, 4, 4});
    read();
    // Row 1, pixel 3 has u = 0.75 and v = 0.25, so it lies on texel (1, 0), which is black.
    // Wherever either coordinate falls halfway, equal parts of black and white give 127.5, hence
    // 128 with a tolerance of 1.
    const char* const expected[4] = {"gggg", "gWgB", "gggg", "gBgW"};  // rows; g: half grey
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const char e = expected[y][x];
            const int level = e == 'W' ? 255 : e == 'B' ? 0 : 128;
            EXPECT_TRUE(near(at(x, y), {level, level, level}, 1)) << x << ", " << y;
        }
    }
    // The quad covers exactly its 4 × 4 pixels.
    EXPECT_TRUE(near(at(4, 1), {0, 0, 0}, 0));
    EXPECT_TRUE(near(at(1, 4), {0, 0, 0}, 0));
}

// With the quad moved back by half a pixel, pixel 0 lies 0.5 into its 64 units, so u = 0.5 / 64,
// the centre of texel 0. Linear filtering then returns that texel alone.
TEST_F(GlDeviceTest, TexelsLandOnPixelsHalfAPixelBack)
{
    const RgbaImage image = make_image(64, 64, noise);
    Texture* texture = texture_of(image);
    ASSERT_NE(texture, nullptr);
    device->setTexture(0, texture);
    device->setRenderState(RenderState::ZEnable, 0);
    // The mask wraps the coordinates as the sampler does: column -1 becomes 63, which the second
    // half of the test needs at x = 0.
    auto texel = [&](int x, int y, int c) { return int{image.pixels[((y & 63) * 64 + (x & 63)) * 4 + c]}; };

    draw({-0.5f, -0.5f, 63.5f, 63.5f});
    read();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(near(at(x, y), {texel(x, y, 0), texel(x, y, 1), texel(x, y, 2)}, 2)) << x << ", " << y;

    // On whole coordinates every pixel lies between four texels.
    draw({100, 100, 164, 164});
    read();
    for (int y = 0; y < 64; y += 7) {
        for (int x = 0; x < 64; x += 5) {
            // Pixel 100 + x samples u = x / 64, texel position x - 0.5, midway between columns x -
            // 1 and x; rows work alike. The mean of the four texels gets 2 added before the
            // division to round to nearest.
            int expected[3];
            for (int c = 0; c < 3; ++c)
                expected[c] = (texel(x - 1, y - 1, c) + texel(x, y - 1, c) + texel(x - 1, y, c) + texel(x, y, c) + 2) / 4;
            ASSERT_TRUE(near(at(100 + x, 100 + y), {expected[0], expected[1], expected[2]})) << x << ", " << y;
        }
    }
}

TEST_F(GlDeviceTest, WrapAddressingRepeatsTheTexture)
{
    Texture* texture = texture_of(make_image(4, 4, noise));
    ASSERT_NE(texture, nullptr);
    device->setTexture(0, texture);
    point_sampling();
    // Coordinates from -2 to 2 over 64 pixels (half a pixel back, so that
    // pixels sample where texels start): each texel covers 4 × 4 pixels and
    // the texture repeats every 16.
    draw({-0.5f, -0.5f, 63.5f, 63.5f, 0.5f, 0xFFFFFFFF, -2, -2, 2, 2});
    read();
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Pixel 21 has u = -2 + 21.5 / 16, whose fraction 0.34375 is 1.375 texels in, so texel
            // 1; the formula gives (21 / 4) % 4 = 1.
            const uint32_t c = noise((x / 4) % 4, (y / 4) % 4);
            ASSERT_TRUE(near(at(x, y), {int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF)}, 0))
                << x << ", " << y;
        }
    }
}

TEST_F(GlDeviceTest, MinifiedTextureSamplesTheMipmapChain)
{
    // Columns 1 and 2 of every 4 are white: sampled without mipmaps at a
    // quarter of the size every pixel would land between two white texels.
    Texture* texture = texture_of(make_image(64, 64, [](uint32_t x, uint32_t) -> uint32_t {
        return (x % 4 == 1 || x % 4 == 2) ? 0xFFFFFFFF : 0x000000FF;
    }));
    ASSERT_NE(texture, nullptr);
    device->setTexture(0, texture);
    draw({-0.5f, -0.5f, 15.5f, 15.5f});
    read();
    // Each pair of columns holds one white and one black, so the first halving already gives mid
    // grey and further halvings keep it. The tolerance of 4 allows for rounding along the chain.
    for (int x = 0; x < 16; ++x) EXPECT_TRUE(near(at(x, 8), {128, 128, 128}, 4)) << x;

    device->setSamplerState(0, SamplerState::MipFilter, FilterNone);
    draw({-0.5f, -0.5f, 15.5f, 15.5f});
    read();
    // Pixel 5 lies at texel position 5.5 * 4 - 0.5 = 21.5, between columns 21 and 22, both white.
    // The grey before it therefore came from the mipmaps.
    EXPECT_TRUE(near(at(5, 8), {255, 255, 255}));
}

TEST_F(GlDeviceTest, StageZeroColourAndAlphaOperationsWithBlending)
{
    struct Case {
        const char* name;
        uint32_t textureRgba;
        uint32_t srcBlend, destBlend;
        bool blend;
        uint32_t alphaOp;  // TextureOpModulate: texture alpha × factor alpha
        uint32_t factor;
        uint32_t vertexColour;
        Rgb expected;  // over a clear colour of (0, 0, 255)
    };
    // In "factor alpha" the source alpha is 1 * 0x40 / 255, so red is 64 and the blue behind keeps
    // 255 - 64 = 191. "Texture alpha only" has the same factor but ignores it, leaving 0x80 to
    // give 128 and 127. In "additive half" red 200 and green 100 are halved and blue stays at 255.
    const Case cases[] = {
        {"inverse alpha", 0xFF000080, BlendSrcAlpha, BlendInvSrcAlpha, true, TextureOpModulate, 0xFFFFFFFF,
         0xFFFFFFFF, {128, 0, 127}},
        {"factor alpha", 0xFF0000FF, BlendSrcAlpha, BlendInvSrcAlpha, true, TextureOpModulate, 0x40FFFFFF,
         0xFFFFFFFF, {64, 0, 191}},
        {"texture alpha only", 0xFF000080, BlendSrcAlpha, BlendInvSrcAlpha, true, TextureOpSelectArg1, 0x40FFFFFF,
         0xFFFFFFFF, {128, 0, 127}},
        {"additive", 0x643200FF, BlendSrcAlpha, BlendOne, true, TextureOpModulate, 0xFFFFFFFF, 0xFFFFFFFF,
         {100, 50, 255}},
        {"additive half", 0xC8640080, BlendSrcAlpha, BlendOne, true, TextureOpModulate, 0xFFFFFFFF, 0xFFFFFFFF,
         {100, 50, 255}},
        {"opaque, vertex colour", 0xFF8040FF, BlendSrcAlpha, BlendInvSrcAlpha, false, TextureOpModulate, 0xFFFFFFFF,
         0xFF808080, {128, 64, 32}},
        {"one zero", 0x20406000, BlendOne, BlendZero, true, TextureOpModulate, 0xFFFFFFFF, 0xFFFFFFFF,
         {32, 64, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lambda without captures can read a static but not an ordinary local. The value must be
        // set before make_image runs.
        static uint32_t colour;
        colour = c.textureRgba;
        Texture* texture = texture_of(make_image(1, 1, [](uint32_t, uint32_t) { return colour; }));
        ASSERT_NE(texture, nullptr);
        // Puts back the blue that the expected values are blended over and wipes the last case's
        // quad.
        device->clear(0xFF0000FF, 1.0f);
        device->setTexture(0, texture);
        device->setRenderState(RenderState::ZEnable, 0);
        device->setRenderState(RenderState::AlphaBlendEnable, c.blend);
        device->setRenderState(RenderState::SrcBlend, c.srcBlend);
        device->setRenderState(RenderState::DestBlend, c.destBlend);
        device->setRenderState(RenderState::TextureFactor, c.factor);
        device->setTextureStageState(0, TextureStageState::AlphaOp, c.alphaOp);
        device->setTextureStageState(0, TextureStageState::AlphaArg1, TextureArgTexture);
        device->setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgFactor);
        draw({10, 10, 20, 20, 0.5f, c.vertexColour});
        read();
        EXPECT_TRUE(near(at(15, 15), c.expected));
        // A pixel outside the quad still shows the clear colour, so the blend touched only what
        // was drawn.
        EXPECT_TRUE(near(at(25, 25), {0, 0, 255}));
        device->setTexture(0, nullptr);
        device->releaseTexture(texture);
    }
}

TEST_F(GlDeviceTest, DepthTestIsLessOrEqual)
{
    struct Step {
        const char* name;
        uint32_t zEnable, zWrite;
        float z;
        uint32_t colour;
        Rgb expected;
    };
    // The steps build on each other. The quad at 0.4 is drawn but stores no depth, so 0.45 still
    // passes against 0.5 and stores itself. The one at 0.9 is drawn with the test off and stores
    // nothing although writes are on, so 0.46 fails against 0.45.
    const Step steps[] = {
        {"first", 1, 1, 0.5f, 0xFFFF0000, {255, 0, 0}},
        {"equal depth passes", 1, 1, 0.5f, 0xFF00FF00, {0, 255, 0}},
        {"farther fails", 1, 1, 0.6f, 0xFF0000FF, {0, 255, 0}},
        {"nearer without depth writes", 1, 0, 0.4f, 0xFFFFFF00, {255, 255, 0}},
        {"depth still 0.5", 1, 1, 0.45f, 0xFF00FFFF, {0, 255, 255}},
        {"depth test off", 0, 1, 0.9f, 0xFFFF00FF, {255, 0, 255}},
        {"off wrote no depth", 1, 1, 0.46f, 0xFF0000FF, {255, 0, 255}},
    };
    // No clear between steps: each one needs the depth and colour the previous one left.
    for (const Step& s : steps) {
        device->setRenderState(RenderState::ZEnable, s.zEnable);
        device->setRenderState(RenderState::ZWriteEnable, s.zWrite);
        draw({10, 10, 30, 30, s.z, s.colour});
        read();
        EXPECT_TRUE(near(at(20, 20), s.expected, 0)) << s.name;
    }
}

TEST_F(GlDeviceTest, ClearReachesDepthAlsoWithoutDepthWrites)
{
    // In OpenGL a depth clear obeys the depth write mask, so with writes off the 0.5 below gets
    // through only if the device lifts the mask for the clear. The quads at 0.6 and 0.4 then show
    // which depth is stored.
    device->setRenderState(RenderState::ZWriteEnable, 0);
    device->clear(0xFF102030, 0.5f);
    read();
    EXPECT_TRUE(near(at(0, 0), {0x10, 0x20, 0x30}, 0));
    EXPECT_TRUE(near(at(639, 479), {0x10, 0x20, 0x30}, 0));
    draw({0, 0, 10, 10, 0.6f, 0xFFFFFFFF});
    draw({10, 0, 20, 10, 0.4f, 0xFFFFFFFF});
    read();
    EXPECT_TRUE(near(at(5, 5), {0x10, 0x20, 0x30}, 0));
    EXPECT_TRUE(near(at(15, 5), {255, 255, 255}, 0));
}

TEST_F(GlDeviceTest, CullModesFollowScreenWinding)
{
    // On screen (y down) a → b → c turns clockwise, the device's front face.
    const ModelVertex clockwise[3] = {{10, 10, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                      {50, 10, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                      {10, 50, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0}};
    // Swapping the last two corners reverses the winding but covers the same area, so pixel (15,
    // 15) is inside both triangles.
    const ModelVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        uint32_t mode;
        bool clockwiseDrawn, counterDrawn;
    };
    for (const Case c : {Case{CullNone, true, true}, Case{CullCounterClockwise, true, false},
                         Case{CullClockwise, false, true}}) {
        device->clear(0, 1.0f);
        device->setRenderState(RenderState::CullMode, c.mode);
        device->drawPrimitiveUP(TriangleList, 1, clockwise, kModelVertexStride);
        read();
        EXPECT_EQ(at(15, 15).r == 255, c.clockwiseDrawn) << "mode " << c.mode;
        // Without this clear the first triangle's white would remain and be taken for the second
        // one.
        device->clear(0, 1.0f);
        device->drawPrimitiveUP(TriangleList, 1, counter, kModelVertexStride);
        read();
        EXPECT_EQ(at(15, 15).r == 255, c.counterDrawn) << "mode " << c.mode;
    }
}

TEST_F(GlDeviceTest, DefaultLightShadesByTheUnrenormalisedWorldNormal)
{
    struct Case {
        const char* name;
        Vector3 normal;
        float worldScale;
        float viewTurn;  // view turned about y, world turned back: the same picture, another world normal
        bool lighting, light0;
        uint32_t colour;
        Rgb expected;
    };
    // Brightness is the part of the normal that faces the light, held between 0 and 1 and then
    // multiplied by the vertex colour. "Tilted" gives 0.8 * 255 = 204. A world scale of 1.2
    // shortens the normal to 1 / 1.2, giving 212. The normal of length 2 counts as 1, so 0x80
    // stays 128. Turning the world by 60 degrees halves the light, cos 60 = 0.5.
    const Case cases[] = {
        {"facing the light", {0, 0, -1}, 1, 0, true, true, 0xFFFFFFFF, {255, 255, 255}},
        {"tilted", {0, 0.6f, -0.8f}, 1, 0, true, true, 0xFFFFFFFF, {204, 204, 204}},
        {"facing away", {0, 0, 1}, 1, 0, true, true, 0xFFFFFFFF, {0, 0, 0}},
        {"world scaled by 1.2", {0, 0, -1}, 1.2f, 0, true, true, 0xFFFFFFFF, {212, 212, 212}},
        {"long normal saturates", {0, 0, -2}, 1, 0, true, true, 0xFF808080, {128, 128, 128}},
        {"vertex colour times light", {0, 0.6f, -0.8f}, 1, 0, true, true, 0xFF408020, {51, 102, 26}},
        {"light fixed in the world", {0, 0, -1}, 1, 1.04719758f, true, true, 0xFFFFFFFF, {128, 128, 128}},
        {"light 0 disabled", {0, 0, -1}, 1, 0, true, false, 0xFFFFFFFF, {0, 0, 0}},
        {"lighting off", {0, 0, 1}, 1, 0, false, true, 0xFF336699, {0x33, 0x66, 0x99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blue marks a quad that was not drawn, which a black clear would hide in the cases that
        // expect black.
        device->clear(0xFF0000FF, 1.0f);
        Matrix4 view, world;
        view.setIdentity();
        view.rotate({0, c.viewTurn, 0});
        // Moves the quad, centred on the origin, to the middle of the picture, where pixel (320,
        // 240) is read.
        view.translate({320, 240, 0});
        world.setIdentity();
        world.rotate({0, -c.viewTurn, 0});
        world.scale({c.worldScale, c.worldScale, c.worldScale});
        device->setTransform(TransformKind::View, view);
        device->setTransform(TransformKind::World, world);
        device->setRenderState(RenderState::Lighting, c.lighting);
        device->lightEnable(0, c.light0);
        Quad q{-50, -50, 50, 50, 0.3f, c.colour};
        q.normal = c.normal;
        draw(q);
        read();
        EXPECT_TRUE(near(at(320, 240), c.expected, 2));
    }
}

// r = u − 2 (n · u) n with u the unit vector from the eye and n the camera
// normal as transformed; (r, 1) times the texture matrix, first two results.
TEST_F(GlDeviceTest, ReflectionVectorThroughTheTextureMatrix)
{
    // A 256 × 256 texture whose red and green give the texel's column and row.
    Texture* texture = texture_of(make_image(256, 256, [](uint32_t x, uint32_t y) { return x << 24 | y << 16 | 0xFF; }));
    ASSERT_NE(texture, nullptr);
    device->setTexture(0, texture);
    point_sampling();
    // Camera space x and y from -10 to 10 fill the picture; z from 0 to 100.
    Matrix4 projection{};
    // The z scale of 0.01 puts the quad at z = 50 at depth 0.5, inside the visible range.
    projection.m[0] = 0.1f, projection.m[5] = 0.1f, projection.m[10] = 0.01f, projection.m[15] = 1;
    device->setTransform(TransformKind::Projection, projection);
    device->setTransform(TransformKind::View, Matrix4::identity());
    // A fourth column that is not (0, 0, 0, 1): a division by it would show.
    Matrix4 textureMatrix{};
    // Listed row by row. The last row adds 0.301 and 0.61 to the results; the 7s and the 9 form
    // the fourth column.
    const float rows[16] = {0.5f, 0, 0, 7, 0, -0.5f, 0, 7, 0.25f, 0.25f, 1, 7, 0.301f, 0.61f, 0, 9};
    std::copy(rows, rows + 16, textureMatrix.m);
    device->setTransform(TransformKind::Texture0, textureMatrix);
    device->setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordCameraSpaceReflection);

    const Vector3 normal{0.3f, 0.2f, -0.5f};
    struct Case {
        float scaleX;
        uint32_t flags;
    };
    for (const Case c : {Case{1, TextureTransformCount2}, Case{2, TextureTransformCount2},
                         Case{1, TextureTransformDisable}}) {
        Matrix4 world;
        world.setIdentity();
        world.scale({c.scaleX, 1, 1});
        device->setTransform(TransformKind::World, world);
        device->setTextureStageState(0, TextureStageState::TextureTransformFlags, c.flags);
        Quad q{-1, -1, 1, 1, 50};
        q.normal = normal;
        draw(q);
        read();

        // The centre pixel lies on the diagonal from (x1, y0) to (x0, y1):
        // the mean of those two vertices' coordinates.
        const Vector3 n{normal.x / c.scaleX, normal.y, normal.z};
        // With scale 1 and the matrix on, the mean r is about (0.2999, 0.1999, 0.4998). Then s =
        // 0.14994 + 0.12495 + 0.301 = 0.5759 and t = -0.09996 + 0.12495 + 0.61 = 0.6350, which is
        // column 147 and row 162.
        float s = 0, t = 0;
        for (const Vector3 p : {Vector3{c.scaleX, -1, 50}, Vector3{-c.scaleX, 1, 50}}) {
            const Vector3 u = p.normalized();
            const Vector3 r = u.subtract(n.scaled(2 * Vector3::dot(n, u)));
            if (c.flags == TextureTransformCount2) {
                s += 0.5f * (r.x * rows[0] + r.y * rows[4] + r.z * rows[8] + rows[12]);
                t += 0.5f * (r.x * rows[1] + r.y * rows[5] + r.z * rows[9] + rows[13]);
            } else {
                // With the transform disabled the reflection vector's x and y are the texture
                // coordinates as they are.
                s += 0.5f * r.x, t += 0.5f * r.y;
            }
        }
        // Point sampling takes the texel that contains the coordinate, hence floor, and the mask
        // wraps it as the repeating texture does.
        const Rgb expected{int(std::floor(s * 256)) & 255, int(std::floor(t * 256)) & 255, 0};
        EXPECT_TRUE(near(at(320, 240), expected, 1)) << "scale " << c.scaleX << " flags " << c.flags;
    }
}

TEST_F(GlDeviceTest, NoTexturePassesTheVertexColour)
{
    std::string garbage = "neither PNG nor JPEG";
    std::string error;
    Texture* texture = device->createTextureFromFileInMemory(garbage.data(), garbage.size(), &error);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(error, "not a PNG or JPEG image");

    device->setTexture(0, texture);
    device->setRenderState(RenderState::AlphaBlendEnable, 1);
    device->setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device->setRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    device->setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
    device->setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgFactor);
    // A factor alpha of 0 would make the quad vanish if the alpha stage still ran. With no texture
    // the vertex alpha 0x80 counts alone: over black, 0x33 becomes 0x1A.
    device->setRenderState(RenderState::TextureFactor, 0x00FFFFFF);
    draw({0, 0, 10, 10, 0.5f, 0x80336699});
    read();
    EXPECT_TRUE(near(at(5, 5), {0x1A, 0x33, 0x4D}, 2));
}

TEST_F(GlDeviceTest, OversizedImageGivesNoTexture)
{
    // One pixel over the limit in width only, as both a PNG and a JPEG, so the two formats must
    // give the same message.
    const RgbaImage wide = make_image(4097, 1, [](uint32_t, uint32_t) -> uint32_t { return 0xFFFFFFFF; });
    for (const std::vector<uint8_t>& file : {encode_png(wide), encode_jpeg(wide)}) {
        std::string error;
        EXPECT_EQ(device->createTextureFromFileInMemory(file.data(), file.size(), &error), nullptr);
        EXPECT_EQ(error, "image of 4097 x 1 pixels is larger than 4096 x 4096");
    }
}

TEST_F(GlDeviceTest, DynamicTextureAfterLockAndUnlock)
{
    Texture* texture = device->createTexture(512, 512);
    ASSERT_NE(texture, nullptr);
    LockedRect locked;
    ASSERT_TRUE(device->lockRect(texture, &locked));
    ASSERT_GE(locked.pitch, 512 * 4);
    LockedRect again;
    // A texture that is already locked refuses a second lock.
    EXPECT_FALSE(device->lockRect(texture, &again));
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            // Rows are found through the pitch, which may be larger than 512 * 4 bytes.
            uint8_t* texel = locked.bits + y * locked.pitch + x * 4;
            // Columns go past 255, so the blue byte repeats: column 300 stores 44.
            texel[0] = x & 0xFF, texel[1] = y & 0xFF, texel[2] = 0x40, texel[3] = 0;  // B, G, R, X
        }
    }
    device->unlockRect(texture);

    // Blended as the video is: the X byte must read as alpha 1.
    device->setTexture(0, texture);
    device->setRenderState(RenderState::ZEnable, 0);
    device->setRenderState(RenderState::AlphaBlendEnable, 1);
    device->setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device->setRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    device->setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
    device->setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgFactor);
    draw({-0.5f, -0.5f, 511.5f, 511.5f});
    read();
    // The quad reaches below the 480-row picture, so the points checked stop at row 479.
    for (const auto& [x, y] : {std::pair{0, 0}, {300, 7}, {511, 200}, {37, 479}})
        EXPECT_TRUE(near(at(x, y), {0x40, y & 0xFF, x & 0xFF}, 1)) << x << ", " << y;

    // A second lock sees what the first left; only the rewritten part changes.
    ASSERT_TRUE(device->lockRect(texture, &locked));
    EXPECT_EQ(locked.bits[300 * 4 + 7 * locked.pitch], 300 & 0xFF);
    locked.bits[0] = 0xFF, locked.bits[1] = 0xFF, locked.bits[2] = 0xFF;
    device->unlockRect(texture);
    draw({-0.5f, -0.5f, 511.5f, 511.5f});
    read();
    EXPECT_TRUE(near(at(0, 0), {255, 255, 255}, 1));
    EXPECT_TRUE(near(at(300, 7), {0x40, 7, 300 & 0xFF}, 1));

    // Only dynamic textures lock.
    Texture* file = texture_of(make_image(2, 2, noise));
    EXPECT_FALSE(device->lockRect(file, &locked));
}

// The texture is released while still bound. Red texels times the green vertex colour would give
// black, so pure green shows that the texture is out of use.
TEST_F(GlDeviceTest, ReleasedTextureNoLongerDraws)
{
    Texture* texture = texture_of(make_image(1, 1, [](uint32_t, uint32_t) -> uint32_t { return 0xFF0000FF; }));
    device->setTexture(0, texture);
    device->releaseTexture(texture);
    draw({0, 0, 10, 10, 0.5f, 0xFF00FF00});
    read();
    EXPECT_TRUE(near(at(5, 5), {0, 255, 0}, 0));
}

TEST_F(GlDeviceTest, IndexedDrawUsesItsVertexRange)
{
    // The two red vertices at the front lie outside the range 2 to 5 that the draw names. Indices
    // count from the start of the array, not from the range's first vertex.
    const ModelVertex vertices[6] = {
        {0, 0, 0.5f, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0},   {0, 0, 0.5f, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0},
        {10, 10, 0.5f, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0}, {40, 10, 0.5f, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0},
        {10, 40, 0.5f, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0}, {40, 40, 0.5f, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0}};
    // The two triangles make up the square from 10 to 40: (12, 11) lies in the first, (35, 35) in
    // the second and (5, 5) in neither.
    const uint32_t indices[6] = {2, 3, 4, 3, 5, 4};
    device->drawIndexedPrimitiveUP(TriangleList, 2, 4, 2, indices, vertices, kModelVertexStride);
    // An index outside the named range drops the draw.
    const uint32_t outside[3] = {2, 3, 1};
    device->drawIndexedPrimitiveUP(TriangleList, 2, 4, 1, outside, vertices, kModelVertexStride);
    read();
    EXPECT_TRUE(near(at(35, 35), {0, 255, 0}, 0));
    EXPECT_TRUE(near(at(12, 11), {0, 255, 0}, 0));
    EXPECT_TRUE(near(at(5, 5), {0, 0, 0}, 0));
}

}  // namespace
