#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "effects/gridfill.h"
#include "effects/particles.h"
#include "effects/sphharm.h"
#include "picture_fixtures.h"
#include "render/device_state.h"
#include "render/recording_device.h"
#include "script/timeline.h"
#include "script/warm_up.h"

namespace {

EffectEntry row(int32_t kind, int32_t start, int32_t end, int32_t slot = 0)
{
    EffectEntry e;
    e.kind = kind;
    e.start = start;
    e.end = end;
    e.textureSlot = slot;
    e.floatParam = 1.0f;
    e.right = 640;
    e.bottom = 480;
    return e;
}

bool same_state(const DeviceState& a, const DeviceState& b)
{
    return a.renderStates == b.renderStates && a.stageStates == b.stageStates && a.samplerStates == b.samplerStates &&
           a.textures == b.textures && a.light0 == b.light0 && a.format == b.format &&
           std::memcmp(a.transforms.data(), b.transforms.data(), sizeof a.transforms) == 0;
}

TEST(WarmUp, OneTimeForEveryDistinctSetOfRowsDrawnTogether)
{
    const struct {
        const char* name;
        std::vector<EffectEntry> rows;
        int32_t lastEnd;
        std::vector<int32_t> times;
    } cases[] = {
        {"overlapping rows", {row(1, 0, 100), row(6, 50, 150), row(4, 150, 200), row(2, 300, 400)}, 400,
         {1, 51, 101, 151, 301}},
        // {0} comes back at 71 after {0, 1} and {0, 2}: drawn once.
        {"a set that comes back", {row(1, 0, 100), row(6, 50, 60), row(4, 60, 70)}, 100, {1, 51, 61}},
        {"rows beyond the last end", {row(1, 0, 100), row(1, 200, 300)}, 100, {1}},
        {"no rows", {}, 0, {}},
        // What the driver makes depends on kinds and textures only: the
        // second putpic of slot 0 is the same scene, of slot 1 a new one.
        {"same kind and texture again", {row(1, 0, 100), row(1, 100, 200), row(1, 200, 300, 1)}, 300, {1, 201}},
        // An empty or inverted window holds no time and hides no other row.
        {"windows that hold no time", {row(1, 0, 100), row(1, 50, 20), row(6, 60, 60)}, 100, {1}},
    };
    for (const auto& c : cases) {
        DemoState demo;
        demo.effects = c.rows;
        demo.lastEnd = c.lastEnd;
        EXPECT_EQ(scene_start_times(demo), c.times) << c.name;
    }
}

TEST(WarmUp, ALongScriptIsWarmedUpWithinTheBudget)
{
    DemoState demo;
    // A scene of more rows than the budget first: left out, the scenes of
    // one row after it taken until the budget is spent.
    for (int32_t i = 0; i <= kWarmUpDrawBudget; ++i) demo.effects.push_back(row(2, 0, 10));
    for (int32_t i = 1; i <= 2000; ++i) demo.effects.push_back(row(1, 10 * i, 10 * i + 10, i));
    demo.lastEnd = 30000;
    int64_t leftOut = -1;
    const std::vector<int32_t> times = scene_start_times(demo, &leftOut);
    ASSERT_EQ(times.size(), static_cast<size_t>(kWarmUpDrawBudget));
    EXPECT_EQ(leftOut, 1 + 2000 - kWarmUpDrawBudget);
    EXPECT_EQ(times.front(), 11);
    EXPECT_EQ(times.back(), 10 * kWarmUpDrawBudget + 1);
}

TEST(WarmUp, DrawsEachSceneUnpresentedAndPutsEveryStateBack)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    demo.textures.resize(1);
    demo.textures[0].texture = device.createTextureFromFileInMemory("x", 1);
    demo.effects = {row(2, 0, 100), row(1, 100, 200), row(6, 100, 200)};
    demo.lastEnd = 200;
    // What loading leaves: the defaults, and something an effect keeps.
    device.setRenderState(RenderState::Lighting, 0);
    demo.squid.posedVertices.assign(3, ModelVertex{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const DeviceState before = device.state;
    device.clearLog();

    warm_up_effects(demo, 150);
    EXPECT_FALSE(demo.warmingUp);
    EXPECT_TRUE(same_state(device.state, before));
    ASSERT_EQ(demo.squid.posedVertices.size(), 3u);
    EXPECT_EQ(demo.squid.posedVertices[2].v1, 11.0f);
    size_t clears = 0, draws = 0;
    for (const RecordedCall& call : device.calls) {
        EXPECT_NE(call.op, DeviceOp::Present);
        clears += call.op == DeviceOp::Clear;
        draws += call.op == DeviceOp::DrawPrimitiveUP || call.op == DeviceOp::DrawIndexedPrimitiveUP;
    }
    EXPECT_EQ(clears, 4u);  // before each of the two scenes and the first frame's, and at the end
    // The blob, then the picture and the 500 particles, twice: once as a
    // scene, once as the first frame's.
    EXPECT_EQ(draws, 1u + 2 * (1u + kParticleCount));
}

// Keeps the device's states at every draw.
class StatesAtDraws : public RecordingDevice {
public:
    std::vector<DeviceState> atDraws;
    void drawPrimitiveUP(PrimitiveType type, uint32_t count, const ModelVertex* vertices, uint32_t stride) override
    {
        atDraws.push_back(state);
        RecordingDevice::drawPrimitiveUP(type, count, vertices, stride);
    }
    void drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                const uint32_t* indices, const ModelVertex* vertices, uint32_t stride) override
    {
        atDraws.push_back(state);
        RecordingDevice::drawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices, vertices, stride);
    }
};

// What the driver builds code for: every state but the matrices.
bool same_draw_state(const DeviceState& a, const DeviceState& b)
{
    return a.renderStates == b.renderStates && a.stageStates == b.stageStates && a.samplerStates == b.samplerStates &&
           a.textures == b.textures && a.light0 == b.light0 && a.format == b.format;
}

// An effect finds some states as the effect before it left them: a scene
// the warm-up draws after another is not drawn as the first frame draws it,
// after nothing. Started within the blob's scene, the first frame draws
// the blob with the depth test on (as loading leaves it), where the
// warm-up drew it after the model render, which leaves the test off.
TEST(WarmUp, TheFirstFrameDrawsNoStateTheWarmUpDidNot)
{
    StatesAtDraws device;
    DemoState demo;
    demo.device = &device;
    demo.textures.resize(1);
    demo.textures[0].texture = device.createTextureFromFileInMemory("x", 1);
    demo.effects = {row(4, 0, 100), row(2, 100, 200)};
    demo.lastEnd = 200;
    device.setRenderState(RenderState::ZEnable, 1);
    warm_up_effects(demo, 150);
    const std::vector<DeviceState> warmed = device.atDraws;
    device.atDraws.clear();
    device.clear(0, 1.0f);
    run_effects(demo, 150);
    ASSERT_FALSE(device.atDraws.empty());
    for (const DeviceState& drawn : device.atDraws) {
        EXPECT_TRUE(std::any_of(warmed.begin(), warmed.end(),
                                [&](const DeviceState& w) { return same_draw_state(w, drawn); }));
    }
}

using flat_pictures::HeadlessPicture;

// The frames of a small script on the headless device, with or without
// the warm-up first.
class WarmUpPictures : public HeadlessPicture {
protected:
    std::vector<std::vector<uint8_t>> frames(bool warmUp)
    {
        prepare_gridfill();
        prepare_particles();
        prepare_sphharm();
        demo.textures.resize(3);
        demo.textures[0].texture = texture({200, 40, 40}, {40, 40, 200});
        demo.textures[1].texture = texture({30, 160, 60}, {240, 220, 10});
        demo.textures[2].texture = texture({255, 255, 255}, 160);
        // The blob alone draws with the state it finds, so it comes first:
        // a state left over from the warm-up would show in it, such as the
        // depth test the model render (with no model loaded) leaves off.
        demo.effects = {row(2, 0, 1000, 0),    row(1, 1000, 2000, 1), row(6, 1000, 2000, 2),
                        row(4, 2000, 3000, 0), row(3, 3000, 4000, 1), row(6, 3000, 4000, 2),
                        row(7, 4000, 5000, 0)};
        demo.lastEnd = 5000;
        if (warmUp) warm_up_effects(demo, 500);
        std::vector<std::vector<uint8_t>> pictures;
        for (int32_t t : {500, 1500, 1501, 2500, 3500}) {
            device->clear(0, 1.0f);
            run_effects(demo, t);
            device->present();
            pictures.push_back(read_picture(*device));
        }
        return pictures;
    }
};

TEST_F(WarmUpPictures, FramesAfterTheWarmUpAreTheFramesWithout)
{
    const std::vector<std::vector<uint8_t>> without = frames(false);
    // A device of its own, as fresh as the first.
    device = create_headless_device(640, 480);
    ASSERT_TRUE(device);
    demo.device = device.get();
    const std::vector<std::vector<uint8_t>> with = frames(true);
    ASSERT_EQ(with.size(), without.size());
    for (size_t i = 0; i < with.size(); ++i) EXPECT_TRUE(with[i] == without[i]) << "frame " << i;
    EXPECT_NE(without[0], without[1]);
}

// The driver's code depends on a texture's format and shape, not its
// picture: 300 overlays of 300 textures of one shape are one scene, and a
// texture of another shape (one level only, or the video's dynamic one)
// makes a scene of its own. An image's sides become powers of two when it
// is loaded, so 24 × 16 is of the first shape too.
TEST_F(HeadlessPicture, ManyTexturesOfOneShapeAreOneScene)
{
    std::vector<Texture*> textures;
    for (int i = 0; i < 300; ++i) textures.push_back(texture({i % 256, 255 - i % 256, 40}));
    const auto image_texture = [this](uint32_t width, uint32_t height) {
        const RgbaImage image{width, height, std::vector<uint8_t>(width * height * 4, 200)};
        const std::vector<uint8_t> file = encode_png(image);
        return device->createTextureFromFileInMemory(file.data(), file.size());
    };
    textures.push_back(image_texture(24, 16));          // loaded as 32 × 16
    textures.push_back(image_texture(1, 1));            // one level
    textures.push_back(device->createTexture(16, 16));  // dynamic X8R8G8B8
    textures.push_back(texture({1, 2, 3}));             // the first shape again
    for (Texture* t : textures) ASSERT_NE(t, nullptr);
    demo.textures.resize(textures.size());
    for (size_t i = 0; i < textures.size(); ++i) {
        demo.textures[i].texture = textures[i];
        demo.effects.push_back(row(1, 20 * static_cast<int32_t>(i), 20 * static_cast<int32_t>(i) + 20,
                                   static_cast<int32_t>(i)));
    }
    demo.lastEnd = 20 * static_cast<int32_t>(textures.size());
    EXPECT_EQ(scene_start_times(demo), (std::vector<int32_t>{1, 6021, 6041}));
    EXPECT_EQ(device->textureDrawClass(textures[0]), device->textureDrawClass(textures[299]));
    EXPECT_NE(device->textureDrawClass(textures[0]), device->textureDrawClass(nullptr));
}

}  // namespace
