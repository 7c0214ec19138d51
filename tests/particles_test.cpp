/*
 * Checks the falling particles from the random numbers up to the finished picture. classic_rand
 * supplies the values from which prepare_particles fills the shared particle_table, particle_world
 * turns one entry and a phase s into a world matrix, and draw_particles issues one quad per entry
 * with that matrix. The table has to be prepared before anything reads it. Placement is recomputed
 * here in double, the device calls are compared as a recorded log, and the blending is judged from
 * pixels of a headless device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/particles.h"
#include "picture_fixtures.h"
#include "render/recording_device.h"

namespace {

using namespace flat_pictures;

// The table is filled once for the whole suite; the tests on this fixture only read it, so they
// can run in any order.
class Particles : public testing::Test {
protected:
    static void SetUpTestSuite() { prepare_particles(); }
};

TEST(ClassicRand, KnownSequences)
{
    struct Case {
        uint32_t seed;
        std::vector<int32_t> values;
    };
    for (const Case& c : {Case{0, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}},
                          Case{1, {41, 18467, 6334, 26500, 19169}}}) {
        uint32_t state = c.seed;
        std::vector<int32_t> values;
        // The state is passed by reference and moves on with each call, so the calls have to be
        // made in sequence.
        for (size_t k = 0; k < c.values.size(); ++k) values.push_back(classic_rand(state));
        EXPECT_EQ(values, c.values) << "seed " << c.seed;
    }
    // The range stops at 32767 however large the state grows.
    uint32_t state = 0x7FFFFFFFu;
    for (int k = 0; k < 1000; ++k) {
        const int32_t v = classic_rand(state);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

// From generator values 38, 7719, … through r = value · 3.05185094e-05 in
// single precision, evaluated separately.
TEST_F(Particles, FirstParticlesAfterSeeding)
{
    // Each particle takes eight generator values, one per field in the order listed. For particle
    // 0, 38 gives r = 0.0011597 and baseX = 640 r = 0.7422; 7719 gives baseY = 480 r = 113.07;
    // 21238 gives fallSpeed = r + 0.1 = 0.7482; 8855 gives swayWidth = 20 r = 5.405; 8365 gives
    // halfSize = 10 r = 2.553. The other three are r itself. Particle 1 starts at the ninth value,
    // 10450: 640 r = 204.11.
    const Particle expected[3] = {
        {0.74221015f, 113.074738f, 0.748152137f, 0.0743736103f, 5.40482807f, 0.360026866f, 2.55287313f, 0.985290051f},
        {204.107803f, 448.431641f, 0.278624833f, 0.857570112f, 0.697042823f, 0.00857570115f, 6.26758623f,
         0.485885203f},
        {174.712372f, 385.045929f, 0.191463977f, 0.448011726f, 12.8031254f, 0.973265767f, 6.60878277f, 0.790612519f},
    };
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(testing::Message() << "particle " << p);
        const Particle& a = particle_table[p];
        const Particle& e = expected[p];
        EXPECT_FLOAT_EQ(a.baseX, e.baseX);
        EXPECT_FLOAT_EQ(a.baseY, e.baseY);
        EXPECT_FLOAT_EQ(a.fallSpeed, e.fallSpeed);
        EXPECT_FLOAT_EQ(a.swayRate, e.swayRate);
        EXPECT_FLOAT_EQ(a.swayWidth, e.swayWidth);
        EXPECT_FLOAT_EQ(a.offsetX, e.offsetX);
        EXPECT_FLOAT_EQ(a.halfSize, e.halfSize);
        EXPECT_FLOAT_EQ(a.spinRate, e.spinRate);
    }
}

// At s = 0 every particle stands unturned at (baseX + offsetX, baseY − 20)
// with side 2 · halfSize.
TEST_F(Particles, PlacementAtPhaseZero)
{
    int wrong = 0;
    for (const Particle& p : particle_table) {
        const Matrix4 w = particle_world(p, 0.0f);
        // Rows of the matrix, with the translation in elements 12 to 14. baseY is at most 480, so
        // the wrap at 500 leaves it alone at phase zero.
        const std::vector<float> rows = {p.halfSize, 0, 0, 0, 0, p.halfSize, 0, 0, 0, 0, 1, 0,
                                         p.baseX + p.offsetX, p.baseY - 20.0f, 1, 1};
        for (int k = 0; k < 16; ++k)
            if (std::abs(w.m[k] - rows[k]) > 1e-4f) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Corner (a, b) of the quad lands on (X + h(a c − b n), Y + h(a n + b c)),
// with the sway, the fall wrapped every 500 pixels (keeping the sign of a
// negative phase) and the spin, here computed in double.
TEST_F(Particles, PlacementFollowsSwayFallAndSpin)
{
    struct Case {
        int particle;
        float s;
    };
    // Particle 0 falls 0.748 · 2000 px per unit of phase from 113: it passes
    // the bottom edge between s = 0.2585 and 0.2595.
    for (const Case& c : {Case{0, 0.1f}, Case{0, 0.2585f}, Case{0, 0.2595f}, Case{1, 3.75f}, Case{2, 0.01f},
                          Case{1, -1.0f}, Case{499, 17.0f}}) {
        SCOPED_TRACE(testing::Message() << "particle " << c.particle << " s " << c.s);
        const Particle& p = particle_table[c.particle];
        const double x = std::sin(double(c.s) * p.swayRate * 50) * p.swayWidth + p.baseX + p.offsetX;
        const double y = std::fmod(double(c.s) * p.fallSpeed * 2000 + p.baseY, 500.0) - 20;
        const double angle = double(c.s) * p.spinRate * 100, cs = std::cos(angle), sn = std::sin(angle);
        const Matrix4 w = particle_world(p, c.s);
        for (int a : {-1, 1}) {
            for (int b : {-1, 1}) {
                const Vector3 q = w.transformPoint({float(a), float(b), 0});
                // The angle reaches hundreds of radians at s = 17, where single precision resolves
                // it more coarsely, so the allowance grows with it.
                const double tolerance = 2e-3 + 1e-6 * std::abs(angle);
                EXPECT_NEAR(q.x, x + p.halfSize * (a * cs - b * sn), tolerance);
                EXPECT_NEAR(q.y, y + p.halfSize * (a * sn + b * cs), tolerance);
                EXPECT_EQ(q.z, 1.0f);
            }
        }
    }
    // Just before and after the wrap; a negative phase stays above the picture.
    EXPECT_GT(particle_world(particle_table[0], 0.2585f).m[13], 470.0f);
    // With 1496.3 px per unit, s = 0.2585 gives 386.8 + 113.1 = 499.9, drawn at 479.9; s = 0.2595
    // gives 501.4, which wraps to 1.4 and is drawn at −18.6.
    EXPECT_LT(particle_world(particle_table[0], 0.2595f).m[13], -15.0f);
    // 448.4 − 557.2 = −108.8 keeps its sign through the wrap and ends at −128.8. The remainder
    // lies between −500 and 0 here, hence the bounds −520 and −20.
    const float above = particle_world(particle_table[1], -1.0f).m[13];
    EXPECT_GE(above, -520.0f);
    EXPECT_LE(above, -20.0f);
}

TEST_F(Particles, DeviceSequenceAndStateLeftBehind)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    draw_particles(demo, 0.5f, 1, 0.5f, 0, 0, 10, 10);
    const std::vector<std::string> texts = device.callTexts();

    const std::vector<std::string> head = {
        "setTransform Projection",
        "setRenderState ZEnable 0",
        "setRenderState ZWriteEnable 0",
        "setRenderState AlphaBlendEnable 1",
        "setRenderState TextureFactor 4294967295",
        "setRenderState SrcBlend 5",
        "setRenderState DestBlend 2",
    };
    const std::vector<std::string> perParticle = {
        "setTransform View",
        "setTransform World",
        "setTextureStageState 0 AlphaOp 4",
        "setTextureStageState 0 AlphaArg1 2",
        "setTextureStageState 0 AlphaArg2 3",
        "beginScene",
        "setFVF 0x252",
        "drawPrimitiveUP strip 2 44",
        "endScene",
    };
    const std::vector<std::string> tail = {
        "setRenderState ZEnable 1",
        "setRenderState ZWriteEnable 1",
        "setRenderState AlphaBlendEnable 0",
    };
    std::vector<std::string> expected = head;
    for (int p = 0; p < kParticleCount; ++p) expected.insert(expected.end(), perParticle.begin(), perParticle.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    // The checks below find their calls by position, so the test stops here if the sequence
    // differs.
    ASSERT_EQ(texts, expected);

    // s = 0.5 · 0.5 + 1 = 1.25 for every particle, each with its own world.
    const float s = 1.25f;
    for (int p : {0, 1, 250, 499}) {
        // Seven calls come first and each particle adds nine, View then World: particle 250 has
        // its View at 7 + 9 · 250 = 2257 and its World one further.
        const RecordedCall& view = device.calls[head.size() + perParticle.size() * p];
        const RecordedCall& world = device.calls[head.size() + perParticle.size() * p + 1];
        const Matrix4 expectedWorld = particle_world(particle_table[p], s);
        EXPECT_EQ(std::vector<float>(world.matrix.m, world.matrix.m + 16),
                  std::vector<float>(expectedWorld.m, expectedWorld.m + 16))
            << "particle " << p;
        EXPECT_EQ(std::vector<float>(view.matrix.m, view.matrix.m + 16),
                  std::vector<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    }
    // The draw is the eighth call of a particle's nine. The strip runs top left, top right, bottom
    // left, bottom right, so odd k is the right side and k of 2 or more the bottom.
    const std::vector<ModelVertex>& quad = device.calls[head.size() + 7].vertices;
    ASSERT_EQ(quad.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quad[k].u0, k % 2 ? 1.0f : 0.0f);
        EXPECT_EQ(quad[k].v0, k < 2 ? 0.0f : 1.0f);
        EXPECT_EQ(quad[k].x, k % 2 ? 1.0f : -1.0f);
        EXPECT_EQ(quad[k].y, k < 2 ? -1.0f : 1.0f);
        EXPECT_EQ(quad[k].diffuse, 0xFFFFFFFFu);
    }

    const DeviceState& st = device.state;
    const Matrix4 last = particle_world(particle_table[499], s);
    // The world matrix is not put back: the last particle's stays set, as does the additive
    // destination blend, while the depth and blend switches return to fixed values.
    EXPECT_EQ(std::vector<float>(st.transform(TransformKind::World).m, st.transform(TransformKind::World).m + 16),
              std::vector<float>(last.m, last.m + 16));
    EXPECT_EQ(st.renderState(RenderState::DestBlend), uint32_t{BlendOne});
    EXPECT_EQ(st.renderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(st.renderState(RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(st.renderState(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(st.stageState(0, TextureStageState::AlphaOp), uint32_t{TextureOpModulate});
    EXPECT_FALSE(st.inScene);
}

using ParticlesPicture = HeadlessPicture;

// Particles of colour (40, 20, 0) over grey 60: every pixel is the grey
// plus a whole number of particle colours, and particle centres are lit.
TEST_F(ParticlesPicture, AddOntoWhatLiesBeneath)
{
    // This suite runs on the headless fixture, which does not fill the table.
    prepare_particles();
    const Rgb grey{60, 60, 60};
    device->clear(argb(grey), 1.0f);
    // draw_particles sets no texture itself, so the caller binds one to stage 0 first.
    device->setTexture(0, texture(Rgb{40, 20, 0}));
    draw_particles(demo, 0.5f, 0, 0.0f, 0, 0, 0, 0);  // s = 0
    read();

    int wrong = 0, lit = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const Rgb c = at(x, y);
            // Green counts the layers because it saturates later than red, at ten layers against
            // five. Adding 10 rounds to the nearest step: g = 101 gives 51 / 20 = 2 layers, so
            // (140, 100, 60) is expected. Blue gains nothing and must stay 60.
            const int layers = (c.g - 60 + 10) / 20;
            if (c.b != 60 || layers < 0 || !near(c, Rgb{std::min(255, 60 + 40 * layers), std::min(255, 60 + 20 * layers), 60}, 2))
                ++wrong;
            if (layers > 0) ++lit;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 0);
    for (int p = 0; p < kParticleCount; ++p) {
        const Particle& q = particle_table[p];
        const int x = static_cast<int>(q.baseX + q.offsetX), y = static_cast<int>(q.baseY - 20);
        // Tiny quads might miss the pixel looked at, and centres off the picture must be skipped
        // because at() does not check its indices.
        if (q.halfSize < 2 || x < 0 || x >= 640 || y < 0 || y >= 480) continue;
        const Rgb c = at(x, y);
        // One layer gives (100, 80, 60), less the tolerance of 2; overlapping particles can only
        // raise red and green.
        EXPECT_TRUE(c.r >= 98 && c.g >= 78 && c.b == 60) << "particle " << p << " at " << x << ", " << y << " " << c;
    }
}

}  // namespace
