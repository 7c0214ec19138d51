/*
 * Runs small tables of effect rows through run_effects_with at chosen times and checks which rows
 * are drawn, in what order and with what progress. In place of the real effects it passes
 * kRecording, whose functions append their arguments to the global draws, while the recording
 * device logs the calls made around them. Both logs grow from call to call, so a test empties them
 * before the run it wants to look at.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/recording_device.h"
#include "script/timeline.h"
#include "demo/demo_state.h"

namespace {

struct Draw {
    int kind;
    float progress;
    int32_t intParam;
    float floatParam;
    int32_t x, y, right, bottom;
};

std::vector<Draw> draws;

template <int Kind>
void record(DemoState&, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y, int32_t right,
            int32_t bottom)
{
    draws.push_back({Kind, progress, intParam, floatParam, x, y, right, bottom});
}

// Index n holds record<n>, so the kind in a Draw tells which slot the timeline picked for the row.
// Slot 0 is filled as well: a KindNone row that was drawn by mistake would show up in draws.
const DrawOperation kRecording[kEffectKindCount] = {record<0>, record<1>, record<2>, record<3>, record<4>,
                                                    record<5>, record<6>, record<7>, record<8>, record<9>};

class Timeline : public testing::Test {
protected:
    void SetUp() override
    {
        draws.clear();
        demo.device = &device;
        demo.textures.resize(3);
    }

    EffectEntry row(int32_t kind, int32_t start, int32_t end, int32_t slot = 0)
    {
        EffectEntry e;
        e.kind = kind;
        e.start = start;
        e.end = end;
        e.textureSlot = slot;
        return e;
    }

    RecordingDevice device;
    DemoState demo;
};

TEST_F(Timeline, WindowExcludesStartIncludesEnd)
{
    demo.effects = {row(KindPutpic, 100, 600)};
    demo.lastEnd = 600;
    struct Case {
        int32_t t;
        bool drawn;
        float progress;
    };
    // Progress is (t - start) / (end - start): at 101 that is 1 / 500, at 350 it is 250 / 500. The
    // run still returns 1 at 50 and 100, since the demo is not over, only nothing is active.
    for (const Case c : {Case{100, false, 0}, Case{101, true, 1.0f / 500}, Case{350, true, 0.5f},
                         Case{600, true, 1.0f}, Case{50, false, 0}}) {
        draws.clear();
        EXPECT_EQ(run_effects_with(demo, c.t, kRecording), 1) << c.t;
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u) << c.t;
        if (c.drawn) {
            EXPECT_EQ(draws[0].progress, c.progress) << c.t;
        }
    }
    draws.clear();
    device.clearLog();
    EXPECT_EQ(run_effects_with(demo, 601, kRecording), 0);
    EXPECT_TRUE(draws.empty());
    EXPECT_TRUE(device.calls.empty());  // past the end nothing is even bound
}

TEST_F(Timeline, EmptyOrBackwardWindowsNeverDraw)
{
    demo.effects = {row(KindPutpic, 300, 300), row(KindPutpic, 500, 200)};
    demo.lastEnd = 1000;
    for (int32_t t = 0; t <= 1000; t += 50) run_effects_with(demo, t, kRecording);
    EXPECT_TRUE(draws.empty());
}

TEST_F(Timeline, NoRowsMeansOverAfterTimeZero)
{
    EXPECT_EQ(run_effects_with(demo, 0, kRecording), 1);
    EXPECT_EQ(run_effects_with(demo, 1, kRecording), 0);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(Timeline, ActiveRowsDrawInTableOrderEachWithItsTexture)
{
    Texture* first = device.createTexture(1, 1);
    Texture* second = device.createTexture(1, 1);
    demo.textures[0].texture = first;
    demo.textures[2].texture = second;
    EffectEntry a = row(KindSquiddly, 0, 1000, 2);
    a.floatParam = 0.25f;
    a.intParam = 3;
    a.x = 1, a.y = 2, a.right = 3, a.bottom = 4;
    demo.effects = {a, row(KindNone, 0, 1000, 0), row(KindGridfill, 400, 800, 0)};
    demo.lastEnd = 1000;
    device.clearLog();

    // At 600 the first row is 600 / 1000 through its window and the third (600 - 400) / 400.
    run_effects_with(demo, 600, kRecording);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].kind, KindSquiddly);
    EXPECT_EQ(draws[0].intParam, 3);
    EXPECT_EQ(draws[0].floatParam, 0.25f);
    // Packs the four coordinates into one number, a decimal digit each: 1 + 20 + 300 + 4000. Two
    // swapped arguments would change it.
    EXPECT_EQ(draws[0].x + draws[0].y * 10 + draws[0].right * 100 + draws[0].bottom * 1000, 4321);
    EXPECT_EQ(draws[0].progress, 0.6f);
    EXPECT_EQ(draws[1].kind, KindGridfill);
    EXPECT_EQ(draws[1].progress, 0.5f);

    // Every active row binds its texture, the kind-0 row included.
    std::vector<Texture*> bound;
    for (const RecordedCall& call : device.calls) {
        if (call.op == DeviceOp::SetTexture) bound.push_back(call.texture);
    }
    EXPECT_EQ(bound, (std::vector<Texture*>{second, first, first}));
}

TEST(EffectProgress, WideWindowsDoNotOverflow)
{
    EffectEntry e;
    // This window is 4294967285 ms wide, more than an int32_t holds, so a plain end - start in 32
    // bits would overflow. Time 0 lies almost exactly in its middle.
    e.start = INT32_MIN + 10;
    e.end = INT32_MAX;
    EXPECT_NEAR(effect_progress(e, 0), 0.5f, 1e-6f);
    EXPECT_EQ(effect_progress(e, INT32_MAX), 1.0f);
}

}  // namespace
