// The OpenGL device's shortcuts (the kept first draw after a clear, the
// instanced draw standing in for many small ones, big draws handed over in
// parts, white unlit draws without a colour to carry, and magnified draws
// sampled from the first level) must never change a pixel. Each test
// compares with pictures made without the shortcut.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "image_fixtures.h"
#include "platform/headless.h"
#include "render/opengl/gl_device.h"

namespace {

std::unique_ptr<RenderDevice> open_device()
{
    std::unique_ptr<RenderDevice> device = create_headless_device(640, 480);
    if (!device) return nullptr;
    Matrix4 pixels;
    pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
    device->setTransform(TransformKind::Projection, pixels);
    return device;
}

GlDevice& gl(RenderDevice& device) { return static_cast<GlDevice&>(device); }

void draw_strip(RenderDevice& device, float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFF)
{
    const ModelVertex quad[4] = {{x0, y0, 0.5f, 0, 0, 0, colour, 0, 0, 0, 0},
                                 {x1, y0, 0.5f, 0, 0, 0, colour, 1, 0, 0, 0},
                                 {x0, y1, 0.5f, 0, 0, 0, colour, 0, 1, 0, 0},
                                 {x1, y1, 0.5f, 0, 0, 0, colour, 1, 1, 0, 0}};
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleStrip, 2, quad, kModelVertexStride);
    device.endScene();
}

// The same rectangle as two triangles of their own, as a mesh is drawn.
void draw_triangles(RenderDevice& device, float x0, float y0, float x1, float y1)
{
    const ModelVertex corners[4] = {{x0, y0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                    {x1, y0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},
                                    {x0, y1, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 1, 0, 0},
                                    {x1, y1, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0}};
    const ModelVertex list[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleList, 2, list, kModelVertexStride);
    device.endScene();
}

uint32_t stripes(uint32_t x, uint32_t y) { return ((x + y) / 3 % 2 != 0 ? 0xE0A01080u : 0x2060C0F0u); }
uint32_t rings(uint32_t x, uint32_t y) { return ((x * x + y * y) / 40 % 2 != 0 ? 0x30F050FFu : 0xF0304060u); }

// What one frame is drawn from: a background over the whole picture, as a
// picture overlay draws it (blended by texture alpha times the factor),
// then a small quad on top.
struct Frame {
    uint32_t clearColour = 0xFF102030;
    uint32_t factor = 0xFFFFFFFF;
    float right = 640;  // the background's right edge
    bool secondTexture = false;
    // The texture matrix left from the frame before, and whether the
    // background's texture coordinates go through it.
    float textureShift = 0;
    bool transformTexture = false;
    bool mesh = false;  // the background as a triangle list (draw_triangles)
};

// A device with the frame's textures: a file texture of each pattern and
// a dynamic texture holding `texels` (a seed of its contents).
struct Stage {
    std::unique_ptr<RenderDevice> device;
    Texture* stripesTexture = nullptr;
    Texture* ringsTexture = nullptr;
    Texture* dynamicTexture = nullptr;
    bool useDynamic = false;

    bool open(bool dynamic, uint32_t seed)
    {
        device = open_device();
        if (!device) return false;
        useDynamic = dynamic;
        stripesTexture = load(make_image(16, 16, stripes));
        ringsTexture = load(make_image(32, 32, rings));
        dynamicTexture = device->createTexture(64, 64);
        write(seed);
        return stripesTexture && ringsTexture && dynamicTexture;
    }
    Texture* load(const RgbaImage& image)
    {
        const std::vector<uint8_t> file = encode_png(image);
        return device->createTextureFromFileInMemory(file.data(), file.size());
    }
    void write(uint32_t seed)
    {
        LockedRect locked;
        ASSERT_TRUE(device->lockRect(dynamicTexture, &locked));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64 * 4; ++x) locked.bits[y * locked.pitch + x] = static_cast<uint8_t>(x * seed + y);
        device->unlockRect(dynamicTexture);
    }
    std::vector<uint8_t> draw(const Frame& frame)
    {
        RenderDevice& d = *device;
        d.clear(frame.clearColour, 1.0f);
        Matrix4 shift = Matrix4::identity();
        shift.m[8] = frame.textureShift;  // u += shift (coordinates (u, v, 1))
        d.setTransform(TransformKind::Texture0, shift);
        d.setTextureStageState(0, TextureStageState::TextureTransformFlags,
                               frame.transformTexture ? TextureTransformCount2 : TextureTransformDisable);
        d.setTexture(0, useDynamic ? dynamicTexture : frame.secondTexture ? ringsTexture : stripesTexture);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setRenderState(RenderState::ZWriteEnable, 0);
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        d.setRenderState(RenderState::TextureFactor, frame.factor);
        d.setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
        d.setRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
        d.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
        d.setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgFactor);
        if (frame.mesh)
            draw_triangles(d, 0, 0, frame.right, 480);
        else
            draw_strip(d, 0, 0, frame.right, 480);
        d.setTexture(0, nullptr);
        d.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformDisable);
        draw_strip(d, 100, 100, 140, 130, 0xFF00FF00);
        d.present();
        return read_picture(d);
    }
};

struct Invalidation {
    const char* name;
    bool dynamic;
    // Changes the frame or the textures after three frames alike.
    std::function<void(Stage&, Frame&)> change;
};

TEST(GlFrameReuse, APictureIsReusedOnlyWhileEverythingItReadsIsUnchanged)
{
    const Invalidation cases[] = {
        {"video texture written through a lock", true, [](Stage& s, Frame&) { s.write(7); }},
        {"textures released and made again (a reload)", false,
         [](Stage& s, Frame&) {
             s.device->releaseTexture(s.stripesTexture);
             s.device->releaseTexture(s.ringsTexture);
             // The new texture may well land at the released one's address.
             s.stripesTexture = s.load(make_image(32, 32, rings));
             s.ringsTexture = s.load(make_image(16, 16, stripes));
         }},
        {"a new script row with another texture", false, [](Stage&, Frame& f) { f.secondTexture = true; }},
        {"a new script row with another rectangle", false, [](Stage&, Frame& f) { f.right = 320; }},
        {"another texture factor", false, [](Stage&, Frame& f) { f.factor = 0x80FFFFFF; }},
        {"another clear colour", false, [](Stage&, Frame& f) { f.clearColour = 0xFF605040; }},
        {"texture coordinates transformed", false, [](Stage&, Frame& f) { f.transformTexture = true, f.textureShift = 0.25f; }},
    };
    for (const Invalidation& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        if (!stage.open(c.dynamic, 3)) GTEST_SKIP() << "no EGL/OpenGL here";
        Frame frame;
        const std::vector<uint8_t> first = stage.draw(frame);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(stage.draw(frame), first);
        EXPECT_GE(gl(*stage.device).backgroundReuses(), 1u);

        c.change(stage, frame);
        const std::vector<uint8_t> changed = stage.draw(frame);
        EXPECT_NE(changed, first);
        // Backgrounds were staying: the new one is kept from its first frame.
        const uint64_t reusesBefore = gl(*stage.device).backgroundReuses();
        const std::vector<uint8_t> again = stage.draw(frame);
        EXPECT_EQ(gl(*stage.device).backgroundReuses(), reusesBefore + 1);
        const std::vector<uint8_t> reused = stage.draw(frame);

        // The same frame on a device that has drawn nothing before.
        Stage fresh;
        ASSERT_TRUE(fresh.open(c.dynamic, c.dynamic ? 7 : 3));
        if (!c.dynamic) c.change(fresh, frame);
        const std::vector<uint8_t> expected = fresh.draw(frame);
        EXPECT_EQ(changed, expected);
        EXPECT_EQ(again, expected);
        EXPECT_EQ(reused, expected);
        EXPECT_EQ(gl(*fresh.device).backgroundReuses(), 0u);
        EXPECT_EQ(gl(*stage.device).takeGlError(), 0u);
    }
}

TEST(GlFrameReuse, ATextureMatrixIsPartOfThePictureOnlyWhereCoordinatesGoThroughIt)
{
    Stage stage;
    if (!stage.open(false, 3)) GTEST_SKIP() << "no EGL/OpenGL here";
    Frame frame;
    const std::vector<uint8_t> first = stage.draw(frame);
    // Another matrix each frame, as a moving effect drawn last leaves it.
    for (int i = 1; i <= 3; ++i) {
        frame.textureShift = 0.1f * static_cast<float>(i);
        EXPECT_EQ(stage.draw(frame), first);
    }
    EXPECT_GE(gl(*stage.device).backgroundReuses(), 2u);

    // Read by the background: every matrix is a picture of its own.
    frame.transformTexture = true;
    for (int i = 1; i <= 3; ++i) {
        frame.textureShift = 0.3125f * static_cast<float>(i);  // 5, 10, 15 texels: none a whole stripe period
        Stage fresh;
        ASSERT_TRUE(fresh.open(false, 3));
        const std::vector<uint8_t> expected = fresh.draw(frame);
        EXPECT_NE(expected, first);
        EXPECT_EQ(stage.draw(frame), expected);
    }
}

TEST(GlFrameReuse, ABackgroundThatChangesEveryFrameAfterStillOnesIsNeverReused)
{
    Stage stage;
    if (!stage.open(false, 3)) GTEST_SKIP() << "no EGL/OpenGL here";
    Frame frame;
    for (int i = 0; i < 3; ++i) stage.draw(frame);
    const uint64_t reuses = gl(*stage.device).backgroundReuses();
    for (int i = 1; i <= 6; ++i) {
        frame.right = 640.0f - 10.0f * static_cast<float>(i);
        Stage fresh;
        ASSERT_TRUE(fresh.open(false, 3));
        EXPECT_EQ(stage.draw(frame), fresh.draw(frame));
    }
    EXPECT_EQ(gl(*stage.device).backgroundReuses(), reuses);
}

TEST(GlFrameReuse, AfterACutFromAMovingMeshAStillBackgroundIsReusedFromItsSecondFrame)
{
    Stage stage;
    if (!stage.open(false, 3)) GTEST_SKIP() << "no EGL/OpenGL here";
    Frame frame;
    frame.mesh = true;
    for (int i = 1; i <= 3; ++i) {
        frame.right = 640.0f - 10.0f * static_cast<float>(i);
        stage.draw(frame);
    }
    EXPECT_EQ(gl(*stage.device).backgroundReuses(), 0u) << "a mesh that moves is never reused";
    frame = Frame{};
    Stage fresh;
    ASSERT_TRUE(fresh.open(false, 3));
    const std::vector<uint8_t> expected = fresh.draw(frame);
    EXPECT_EQ(stage.draw(frame), expected);  // the cut
    EXPECT_EQ(stage.draw(frame), expected);
    EXPECT_EQ(gl(*stage.device).backgroundReuses(), 1u);
}

TEST(GlFrameReuse, AFirstDrawThatWritesDepthIsNeverReused)
{
    Stage stage;
    if (!stage.open(false, 3)) GTEST_SKIP() << "no EGL/OpenGL here";
    for (int i = 0; i < 4; ++i) {
        stage.device->clear(0, 1.0f);
        draw_strip(*stage.device, 0, 0, 640, 480, 0xFF808080);  // depth test and writes on
        draw_strip(*stage.device, 0, 0, 64, 64, 0xFFFF0000);     // behind it at equal depth: drawn
        stage.device->present();
    }
    EXPECT_EQ(gl(*stage.device).backgroundReuses(), 0u);
}

// 200 small quads of one texture, each with its own world matrix, as the
// particles draw them; split is called between quads.
std::vector<uint8_t> draw_particle_field(RenderDevice& device, const std::function<void(RenderDevice&, int)>& split)
{
    const ModelVertex quad[4] = {{-1, -1, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                 {1, -1, 0, 0, 0, 0, 0xFFFFFFFF, 1, 0, 1, 0},
                                 {-1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 0, 1, 0, 1},
                                 {1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 1, 1, 1, 1}};
    const std::vector<uint8_t> file = encode_png(make_image(8, 8, rings));
    device.setTexture(0, device.createTextureFromFileInMemory(file.data(), file.size()));
    device.clear(0xFF000000, 1.0f);
    device.setRenderState(RenderState::ZEnable, 0);
    device.setRenderState(RenderState::AlphaBlendEnable, 1);
    device.setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device.setRenderState(RenderState::DestBlend, BlendOne);
    device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
    for (int i = 0; i < 200; ++i) {
        Matrix4 world;
        world.setIdentity();
        world.scale({3.0f + static_cast<float>(i % 7), 3.0f + static_cast<float>(i % 7), 1.0f});
        world.rotate({0.0f, 0.0f, 0.37f * static_cast<float>(i)});
        world.translate({static_cast<float>((i * 53) % 640) + 0.3f, static_cast<float>((i * 97) % 480) + 0.6f, 1.0f});
        device.setTransform(TransformKind::View, Matrix4::identity());
        device.setTransform(TransformKind::World, world);
        device.beginScene();
        device.setFVF(kModelVertexFormat);
        device.drawPrimitiveUP(TriangleStrip, 2, quad, kModelVertexStride);
        device.endScene();
        split(device, i);
    }
    device.setRenderState(RenderState::AlphaBlendEnable, 0);
    return read_picture(device);
}

TEST(GlInstancing, ManyDrawsOfOneQuadBecomeOneInstancedDrawWithTheSamePixels)
{
    std::unique_ptr<RenderDevice> batched = open_device();
    if (!batched) GTEST_SKIP() << "no EGL/OpenGL here";
    const std::vector<uint8_t> together = draw_particle_field(*batched, [](RenderDevice&, int) {});
    // The first quad after the clear is drawn on its own; the rest together.
    EXPECT_EQ(gl(*batched).instancedDraws(), 1u);

    // A state of a stage that is never drawn with, changed between every
    // two quads, keeps them apart without touching the picture.
    std::unique_ptr<RenderDevice> separate = open_device();
    ASSERT_TRUE(separate);
    const std::vector<uint8_t> apart = draw_particle_field(*separate, [](RenderDevice& d, int i) {
        d.setTextureStageState(1, TextureStageState::AlphaArg1, i % 2 == 0 ? TextureArgFactor : TextureArgTexture);
    });
    EXPECT_EQ(gl(*separate).instancedDraws(), 0u);
    EXPECT_EQ(together, apart);
    EXPECT_NE(together, std::vector<uint8_t>(together.size(), 0));
    EXPECT_EQ(gl(*batched).takeGlError(), 0u);
}

// Thin overlapping triangles of many colours over a 96 × 96 square, all at
// one depth with the depth test on: where they overlap, the one drawn last
// shows, so the picture shows the order they were drawn in.
std::vector<ModelVertex> overlapping_triangles(uint32_t count)
{
    std::vector<ModelVertex> vertices;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = static_cast<float>((i * 37) % 96), y = static_cast<float>((i * 61) % 96);
        const uint32_t colour = 0xFF000000u | (i * 2654435761u >> 8);
        vertices.push_back({x, y, 0.5f, 0, 0, 0, colour, 0, 0, 0, 0});
        vertices.push_back({x + 9.5f, y + 2.25f, 0.5f, 0, 0, 0, colour, 0, 0, 0, 0});
        vertices.push_back({x + 1.75f, y + 8.5f, 0.5f, 0, 0, 0, colour, 0, 0, 0, 0});
    }
    return vertices;
}

TEST(GlDrawParts, ABigDrawShowsWhatItsTrianglesDrawnInOrderShow)
{
    constexpr uint32_t kTriangles = 20000;  // several parts and a short last one
    const std::vector<ModelVertex> triangles = overlapping_triangles(kTriangles);
    // The same triangles as indexed vertices, behind 5 that are not drawn.
    std::vector<ModelVertex> shared(5, ModelVertex{});
    shared.insert(shared.end(), triangles.begin(), triangles.end());
    std::vector<uint32_t> indices(triangles.size());
    for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i + 5;

    struct Way {
        const char* name;
        std::function<void(RenderDevice&)> draw;
    };
    const Way ways[] = {
        {"one list", [&](RenderDevice& d) { d.drawPrimitiveUP(TriangleList, kTriangles, triangles.data(), kModelVertexStride); }},
        {"one indexed list",
         [&](RenderDevice& d) {
             d.drawIndexedPrimitiveUP(TriangleList, 5, kTriangles * 3, kTriangles, indices.data(), shared.data(),
                                      kModelVertexStride);
         }},
        {"lists small enough to be drawn whole",
         [&](RenderDevice& d) {
             for (uint32_t first = 0; first < kTriangles; first += 1000)
                 d.drawPrimitiveUP(TriangleList, 1000, triangles.data() + 3 * first, kModelVertexStride);
         }},
    };
    std::vector<std::vector<uint8_t>> pictures;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::unique_ptr<RenderDevice> device = open_device();
        if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
        device->clear(0xFF000000, 1.0f);
        device->beginScene();
        device->setFVF(kModelVertexFormat);
        way.draw(*device);
        device->endScene();
        pictures.push_back(read_picture(*device));
        EXPECT_EQ(gl(*device).takeGlError(), 0u);
    }
    EXPECT_EQ(pictures[0], pictures[2]);
    EXPECT_EQ(pictures[1], pictures[2]);
}

uint32_t checker(uint32_t x, uint32_t y) { return (x ^ y) % 2 != 0 ? 0xFF3080E0u : 0x60E0A040u; }

TEST(GlWhiteDiffuse, AWhiteUnlitDrawShowsTheTextureAsTheGeneralPathDoes)
{
    std::unique_ptr<RenderDevice> device = open_device();
    if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
    const std::vector<uint8_t> file = encode_png(make_image(16, 16, checker));
    device->setTexture(0, device->createTextureFromFileInMemory(file.data(), file.size()));
    device->setRenderState(RenderState::ZEnable, 0);
    // Alpha from the texture alone: a diffuse alpha of 254 changes no pixel
    // but takes the path that carries the colour across the triangles.
    auto picture = [&](uint32_t colour, uint32_t lastColour) {
        device->clear(0xFF000000, 1.0f);
        // Normals half way to the light, for the lit picture.
        const ModelVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 0, 0, -0.5f, colour, 0, 0, 0, 0},
                                     {639.5f, -0.5f, 0.5f, 0, 0, -0.5f, colour, 3, 0, 0, 0},
                                     {-0.5f, 479.5f, 0.5f, 0, 0, -0.5f, colour, 0, 3, 0, 0},
                                     {639.5f, 479.5f, 0.5f, 0, 0, -0.5f, lastColour, 3, 3, 0, 0}};
        device->beginScene();
        device->setFVF(kModelVertexFormat);
        device->drawPrimitiveUP(TriangleStrip, 2, quad, kModelVertexStride);
        device->endScene();
        return read_picture(*device);
    };
    const std::vector<uint8_t> white = picture(0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(white, picture(0xFEFFFFFF, 0xFEFFFFFF));
    // One vertex not white, the last: the whole draw is modulated, and the
    // corner at that vertex goes dark.
    const std::vector<uint8_t> darkCorner = picture(0xFFFFFFFF, 0xFF000000);
    const size_t corner = (size_t{479} * 640 + 639) * 4;
    EXPECT_EQ(darkCorner[corner] + darkCorner[corner + 1] + darkCorner[corner + 2], 0);
    EXPECT_GT(white[corner] + white[corner + 1] + white[corner + 2], 0);
    // Lit, a white draw takes the light's colour: half of white here.
    device->setTransform(TransformKind::View, Matrix4::identity());
    device->setRenderState(RenderState::Lighting, 1);
    device->lightEnable(0, true);
    const std::vector<uint8_t> lit = picture(0xFFFFFFFF, 0xFFFFFFFF);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(lit[c], white[c] / 2, 1) << "channel " << c;
    EXPECT_EQ(gl(*device).takeGlError(), 0u);
}

// Fine stripes whose smaller levels are flat grey: a draw that reached
// them would show it.
uint32_t fine_stripes(uint32_t x, uint32_t) { return x % 2 != 0 ? 0xFFF0F0F0u : 0xFF101010u; }

TEST(GlMagnified, AMagnifiedOverlayShowsWhatFilteringBetweenLevelsShows)
{
    std::unique_ptr<RenderDevice> device = open_device();
    if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
    const std::vector<uint8_t> file = encode_png(make_image(64, 64, fine_stripes));
    device->setTexture(0, device->createTextureFromFileInMemory(file.data(), file.size()));
    device->setRenderState(RenderState::ZEnable, 0);
    device->setRenderState(RenderState::AlphaBlendEnable, 1);
    device->setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device->setRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    // A texture transform of the identity leaves the coordinates as they
    // are but keeps the draw on the general path.
    auto picture = [&](bool throughTransform, float right) {
        device->setTransform(TransformKind::Texture0, Matrix4::identity());
        device->setTextureStageState(0, TextureStageState::TextureTransformFlags,
                                     throughTransform ? TextureTransformCount2 : TextureTransformDisable);
        device->clear(0xFF204060, 1.0f);
        draw_strip(*device, 10.25f, 20, right, 87);  // 64 texels over 67 pixels, then over 30
        device->present();
        return read_picture(*device);
    };
    const uint64_t before = gl(*device).magnifiedDraws();
    const std::vector<uint8_t> shortcut = picture(false, 77.25f);
    EXPECT_EQ(gl(*device).magnifiedDraws(), before + 1);
    EXPECT_EQ(shortcut, picture(true, 77.25f));
    // Squeezed, the draw minifies: the general path, and the flat grey of
    // the smaller levels where the stripes were.
    const std::vector<uint8_t> squeezed = picture(false, 40.25f);
    EXPECT_EQ(gl(*device).magnifiedDraws(), before + 1);
    EXPECT_EQ(squeezed, picture(true, 40.25f));
    EXPECT_NE(squeezed, shortcut);
    EXPECT_EQ(gl(*device).takeGlError(), 0u);
}

}  // namespace
