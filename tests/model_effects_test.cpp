/*
 * Checks how the trumpet, squid and duck models are posed and drawn, without a real graphics
 * device. Meshes built in memory are encoded to file bytes and parsed back, so the effects work on
 * models that went through the loader and its rules. The first tests call the rotation, pose and
 * deform functions directly and compare posedVertices with the same maths written out here. The
 * later ones draw whole frames through a fixture that joins a DemoState to a RecordingDevice, then
 * read the recorded calls and the device state left behind. The call log grows until it is
 * cleared, so tests that compare it whole clear it before each draw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/duckfield.h"
#include "effects/render3d.h"
#include "effects/squiddly.h"
#include "math/matrix4.h"
#include "models/model_file.h"
#include "models/sphere_mesh.h"
#include "render/recording_device.h"
#include "demo/demo_state.h"

namespace {

Model load(const ModelFileContents& contents, const ModelFileRules& rules)
{
    const std::vector<uint8_t> bytes = encode_model_file(contents);
    Model model;
    // An EXPECT is used because the fatal ASSERT macros need a function returning void. A failed
    // parse is therefore reported, but the caller still goes on with whatever the model holds.
    EXPECT_TRUE(parse_model(bytes.data(), bytes.size(), rules, model));
    return model;
}

// A unit normal for a direction.
ModelFileVertex at(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // The zero vector has no direction, so it gets +Y as its normal instead of a division by zero.
    // squid_points relies on this for its vertices at distance 0.
    const float nx = length > 0 ? x / length : 0.0f, ny = length > 0 ? y / length : 1.0f,
                nz = length > 0 ? z / length : 0.0f;
    return {x, y, z, 0.0f, 0.0f, nx, ny, nz};
}

Vector3 position(const ModelVertex& v) { return {v.x, v.y, v.z}; }

// The tolerance applies to each axis separately, not to the distance between the points.
void expect_near(Vector3 a, Vector3 b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Vector3 rotated(Quaternion q, Vector3 p)
{
    Matrix4 m;
    m.fromQuaternion(q);
    return m.transformPoint(p);
}

TEST(SquidRotation, RocksAboutXThenTurnsAboutY)
{
    const Quaternion zero = squid_rotation(0.0f);
    EXPECT_EQ(zero.w, 1.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    // (cos a1/2, sin a1/2 about X) ⊗ (cos a2/2, sin a2/2 about Y), X on the left.
    for (float t : {706.858f, -1234.5f, 3000.0f, 52000.0f}) {
        SCOPED_TRACE(t);
        // The first angle swings within ±1 radian and the second within ±2. At t = 706.858 the
        // first sine's argument is about π/2, so that sample sits at the peak of the rocking.
        const double a1 = std::sin(t / 450.0), a2 = 2.0 * std::sin(t / 670.0);
        const double c1 = std::cos(a1 / 2), s1 = std::sin(a1 / 2), c2 = std::cos(a2 / 2), s2 = std::sin(a2 / 2);
        const Quaternion q = squid_rotation(t);
        // Single precision loses absolute accuracy in t / 450 and t / 670 as t grows, so the
        // tolerance grows along: about 3.4e-5 at t = 706.858 and about 1.1e-3 at 52000.
        const double tolerance = 2e-5 * (1 + std::fabs(t) / 1000);
        EXPECT_NEAR(q.w, c1 * c2, tolerance);
        EXPECT_NEAR(q.x, s1 * c2, tolerance);
        EXPECT_NEAR(q.y, c1 * s2, tolerance);
        // This sign fixes the order of the product. With the Y rotation on the left, z would be
        // -s1 * s2 while the other three components stayed the same.
        EXPECT_NEAR(q.z, s1 * s2, tolerance);
    }
}

// Vertices at distances that give weights below 0, 0, between, 1 and above 1.
ModelFileContents squid_points()
{
    ModelFileContents c;
    // Each row has length 1, so the distance it is multiplied by is the vertex's distance from the
    // origin, up to rounding.
    const float directions[3][3] = {{0.6f, 0.8f, 0.0f}, {0.0f, -0.6f, 0.8f}, {-0.48f, 0.6f, -0.64f}};
    for (float distance : {0.0f, 10.0f, 25.0f, 70.0f, 115.0f, 200.0f}) {
        for (const auto& d : directions) c.vertices.push_back(at(distance * d[0], distance * d[1], distance * d[2]));
    }
    c.indices = {0, 1, 2};
    return c;
}

TEST(SquiddlyPose, BlendsFromTheBodyRotationToTheTrailingOne)
{
    struct Case {
        const char* what;
        float s, floatParam;
    };
    // The second case puts the two rotations more than one radian apart, so
    // the blend takes the sine weights; the first stays in the linear blend.
    for (const Case& c : {Case{"near", 0.3f, 1.0f}, Case{"far apart", 0.3508f, 4.209f}, Case{"held", 0.8f, 0.0f}}) {
        SCOPED_TRACE(c.what);
        Model squid = load(squid_points(), kSquidRules);
        // Copied before posing, so that the checks below would notice a pose written into the rest
        // vertices.
        const std::vector<ModelVertex> rest = squid.vertices;
        squiddly_pose(squid, c.s, c.floatParam);

        const float t1 = 3000.0f * c.s;
        // The second rotation is the body's own at an earlier time, lagging by 500 * floatParam.
        // For "near" the times are 900 and 400, for "far apart" 1052.4 and -1052.1; for "held"
        // both are 2400, so the blend has no effect.
        const Quaternion q1 = squid_rotation(t1), q2 = squid_rotation(t1 - 500.0f * c.floatParam);
        for (uint32_t k = 0; k < squid.vertexCount; ++k) {
            const Vector3 p = position(rest[k]), posed = position(squid.posedVertices[k]);
            const float distance = p.length();
            const float tolerance = 2e-5f * (1.0f + distance);
            // Every vertex only turns about the origin.
            EXPECT_NEAR(posed.length(), distance, tolerance) << k;
            // Distance 25 gives weight 0 and must follow the body rotation alone; 115 gives (115 -
            // 25) / 90 = 1 and must follow the trailing one alone.
            if (distance == 25.0f) expect_near(posed, rotated(q1, p), tolerance);
            if (distance == 115.0f) expect_near(posed, rotated(q2, p), tolerance);
            if (c.floatParam == 0.0f) expect_near(posed, rotated(q1, p), tolerance);
            // The factor is 1/90. The weight is not clamped here: distance 0 gives about -0.28, 70
            // gives 0.5 and 200 gives about 1.94, and the posed vertex is compared with slerp at
            // that same weight.
            const float w = (distance - 25.0f) * 0.011111111f;
            expect_near(posed, rotated(Quaternion::slerp(q1, q2, w).normalized(), p), tolerance);
        }
        // The first vertex lies at the origin, which no rotation moves, so its length must be
        // exactly 0 without a tolerance.
        EXPECT_EQ(position(squid.posedVertices[0]).length(), 0.0f);
        // Only positions move; the rest pose stays as loaded.
        for (uint32_t k = 0; k < squid.vertexCount; ++k) {
            EXPECT_EQ(std::memcmp(&squid.vertices[k], &rest[k], sizeof(ModelVertex)), 0);
            // Compares everything after the position. The 12 bytes taken off are x, y and z, so nx
            // has to stay directly behind them in ModelVertex; otherwise the comparison would miss
            // fields or run past the vertex.
            EXPECT_EQ(std::memcmp(&squid.posedVertices[k].nx, &rest[k].nx, sizeof(ModelVertex) - 12), 0);
        }
    }
    // These times repeat the "near" and "far apart" rows of the table above. If a row changes,
    // change them too, or this check no longer says which branch of the blend the loop went
    // through.
    const Quaternion q1 = squid_rotation(900.0f), q2 = squid_rotation(400.0f);
    const float farCosine = Quaternion::dot(squid_rotation(1052.4f), squid_rotation(-1052.1f));
    EXPECT_LT(farCosine, std::cos(1.0f)) << "the far case must exercise the sine weights";
    EXPECT_GT(Quaternion::dot(q1, q2), std::cos(1.0f));
}

TEST(SquiddlyPose, SameFrameGivesSamePositions)
{
    Model squid = load(sphere_mesh(12, 16, 90.0f), kSquidRules);
    squiddly_pose(squid, 0.61f, 1.5f);
    const std::vector<ModelVertex> first = squid.posedVertices;
    // An unrelated frame in between shows that a pose starts from the rest vertices and not from
    // the previous pose.
    squiddly_pose(squid, 2.0f, 1.0f);
    squiddly_pose(squid, 0.61f, 1.5f);
    EXPECT_EQ(std::memcmp(first.data(), squid.posedVertices.data(), first.size() * sizeof(ModelVertex)), 0);
}

// D3 (1 + sin(sin 0.6z + cos 0.3y + 16s + (sin 0.9y + cos 0.2z + 32s))), evaluated plainly.
double ripple(double y, double z, double s)
{
    // The 32s here and the 16s below add up, so the phase moves by 48 per unit of s. At y = z = s
    // = 0, e is 1, the outer sine takes 2 and the result is 3 * (1 + 0.909), about 5.73.
    const double e = std::sin(0.9 * y) + std::cos(0.2 * z) + 32.0 * s;
    return 3.0 * (1.0 + std::sin(std::sin(0.6 * z) + std::cos(0.3 * y) + 16.0 * s + e));
}

TEST(DuckfieldDeform, PushesEachVertexOutAlongItsNormal)
{
    // 1000 in the file: radius 20 after the duck's scale.
    Model duck = load(sphere_mesh(16, 24, 1000.0f), kDuckRules);
    const std::vector<ModelVertex> rest = duck.vertices;
    for (float s : {0.0f, 0.37f, 1.0f, 7.25f, -3.5f}) {
        SCOPED_TRACE(s);
        duckfield_deform(duck, s);
        for (uint32_t k = 0; k < duck.vertexCount; ++k) {
            const ModelVertex& r = rest[k];
            const Vector3 offset = position(duck.posedVertices[k]).subtract(position(r));
            const Vector3 normal{r.nx, r.ny, r.nz};
            // The normal has unit length, so this projection is the push distance itself. It must
            // lie between 0 and 6, the range of 3 * (1 + sin), so the surface swells outwards and
            // does not sink below its rest shape.
            const float d = Vector3::dot(offset, normal);
            EXPECT_GE(d, -1e-5f);
            EXPECT_LE(d, 6.0f + 1e-5f);
            // Rebuilding the offset from d alone shows that there is no sideways movement.
            expect_near(offset, normal.scaled(d), 1e-4f);
            // Phase terms grow with s; rounding E to single precision does too.
            EXPECT_NEAR(d, ripple(r.y, r.z, s), 2e-5 + 1e-6 * std::fabs(32.0 * s)) << k;
            EXPECT_EQ(std::memcmp(&duck.posedVertices[k].nx, &r.nx, sizeof(ModelVertex) - 12), 0);
        }
    }
    EXPECT_EQ(std::memcmp(duck.vertices.data(), rest.data(), rest.size() * sizeof(ModelVertex)), 0);
}

TEST(DuckfieldDeform, WavesIgnoreXAndDoNotAccumulate)
{
    ModelFileContents c;
    c.vertices = {at(0.0f, 150.0f, -300.0f), at(900.0f, 150.0f, -300.0f), at(-450.0f, 150.0f, -300.0f)};
    // The normals from at() differ with x, which would hide what is tested. With one shared
    // normal, a difference between the three vertices can come from their x position alone.
    for (ModelFileVertex& v : c.vertices) v.nx = 0.0f, v.ny = 0.6f, v.nz = -0.8f;
    c.indices = {0, 1, 2};
    Model duck = load(c, kDuckRules);
    duckfield_deform(duck, 0.73f);
    const std::vector<ModelVertex> first = duck.posedVertices;
    for (uint32_t k = 1; k < 3; ++k) {
        EXPECT_EQ(first[k].y, first[0].y);
        EXPECT_EQ(first[k].z, first[0].z);
        // The shared normal has no x part, so all of these offsets are 0 and x stays as loaded.
        EXPECT_EQ(first[k].x - duck.vertices[k].x, first[0].x - duck.vertices[0].x);
    }
    duckfield_deform(duck, 5.0f);
    // Returning to the first phase after another one must give the same bytes; offsets added onto
    // the previous pose would show up here.
    duckfield_deform(duck, 0.73f);
    EXPECT_EQ(std::memcmp(first.data(), duck.posedVertices.data(), 3 * sizeof(ModelVertex)), 0);
}

// The swelling of one vertex worked out one rounding at a time: every
// intermediate stored through a volatile, so that no compiler can keep it in
// wider precision or combine two steps into one.
ModelVertex swollen_step_by_step(const ModelVertex& rest, float s)
{
    const volatile float a = 32.0f * s;
    const volatile float b = 16.0f * s;
    const volatile float cos02z = static_cast<float>(std::cos(static_cast<double>(0.2f * rest.z)));
    // The cosine has already been rounded to single precision, while the sine enters the sum in
    // double. That mixture is part of the expected result, so making both the same type can change
    // the last bit.
    const volatile double e1 = std::sin(static_cast<double>(0.9f * rest.y)) + static_cast<double>(cos02z);
    const volatile float e = static_cast<float>(e1 + static_cast<double>(a));
    const volatile float cos03y = static_cast<float>(std::cos(static_cast<double>(0.3f * rest.y)));
    const volatile double i1 = std::sin(static_cast<double>(0.6f * rest.z)) + static_cast<double>(cos03y);
    // The phase terms are added one after the other. Summing b and e first is equal on paper but
    // can round differently.
    const volatile double i2 = i1 + static_cast<double>(b);
    const volatile double i3 = i2 + static_cast<double>(e);
    const volatile float d = static_cast<float>(3.0 * (1.0 + std::sin(i3)));
    ModelVertex out = rest;
    // The products are stored before they are added, which rules out a fused multiply-add with its
    // single rounding.
    const volatile float dx = d * rest.nx, dy = d * rest.ny, dz = d * rest.nz;
    out.x = rest.x + dx;
    out.y = rest.y + dy;
    out.z = rest.z + dz;
    return out;
}

TEST(DuckfieldDeform, EveryRoundingAsWrittenBitForBit)
{
    // A sphere at the duck's size, and points where the cosines' rounding to
    // single precision decides the last bit, over phases of the default demo.
    Model duck = load(sphere_mesh(24, 32, 1000.0f), kDuckRules);
    for (float s : {0.0f, 0.001f, 0.37f, 1.0f, 2.5f, 7.25f, 13.1f, -3.5f}) {
        SCOPED_TRACE(s);
        duckfield_deform(duck, s);
        int differing = 0;
        for (uint32_t k = 0; k < duck.vertexCount; ++k) {
            const ModelVertex expected = swollen_step_by_step(duck.vertices[k], s);
            const ModelVertex& got = duck.posedVertices[k];
            // Comparing bytes is stricter than ==: it tells 0 from -0 and also covers the fields
            // that the deformation must leave alone. Counting the differences gives one failure
            // per phase instead of one per vertex.
            if (std::memcmp(&expected, &got, sizeof got) != 0) ++differing;
        }
        EXPECT_EQ(differing, 0) << "of " << duck.vertexCount << " vertices";
    }
}

// The three model effects on a recording device.
class ModelEffects : public testing::Test {
protected:
    void SetUp() override
    {
        demo.device = &device;
        demo.trumpet = load(sphere_mesh(4, 6, 30.0f), kTrumpetRules);
        demo.squid = load(sphere_mesh(4, 6, 90.0f), kSquidRules);
        demo.duck = load(sphere_mesh(4, 6, 1000.0f), kDuckRules);
    }

    const RecordedCall& last_draw() const
    {
        // Searches from the end, because the log may still hold earlier frames. The result refers
        // into device.calls, so use it before drawing again or clearing the log.
        for (auto it = device.calls.rbegin(); it != device.calls.rend(); ++it) {
            if (it->op == DeviceOp::DrawIndexedPrimitiveUP) return *it;
        }
        // Static, so that the reference returned after a failure stays valid.
        static const RecordedCall none{DeviceOp::Clear};
        ADD_FAILURE() << "no indexed draw";
        return none;
    }

    RecordingDevice device;
    DemoState demo;
};

TEST_F(ModelEffects, Render3dEyeFliesInAlongX)
{
    // With intParam 0 the eye moves from x = 110 to 10 as progress goes from 0 to 1, and the Y
    // angle from -1.57 to 0. The last row expects the end position although progress is only 0.3.
    struct Case {
        float progress;
        int32_t intParam;
        float floatParam;
        float eyeX, yAngle;  // the second rotation's angle about Y
    };
    for (const Case& c : {Case{0.0f, 0, 1.0f, 110.0f, -1.57f}, Case{0.5f, 0, 1.0f, 60.0f, -0.785f},
                          Case{1.0f, 0, 1.0f, 10.0f, 0.0f}, Case{0.3f, 1, 0.0f, 10.0f, 0.0f}}) {
        SCOPED_TRACE(c.eyeX);
        device.clearLog();
        draw_render3d(demo, c.progress, c.intParam, c.floatParam, 5, 5, 100, 100);
        const Matrix4& view = device.state.transform(TransformKind::View);
        // The eye maps to the camera's origin and the model's origin lies straight ahead.
        expect_near(view.transformPoint({c.eyeX, 0.0f, 0.0f}), {0.0f, 0.0f, 0.0f}, 1e-4f);
        expect_near(view.transformPoint({0.0f, 0.0f, 0.0f}), {0.0f, 0.0f, c.eyeX}, 1e-4f);
        // The model's +Y turns by -1.57 about X onto -Z, then by the Y angle.
        const Matrix4& world = device.state.transform(TransformKind::World);
        const float a = c.yAngle;
        // At angle 0 the expected point is (0, 0, -1), at -1.57 it is nearly (1, 0, 0). The
        // tolerance has to be this wide because 1.57 falls about 0.0008 short of π/2.
        expect_near(world.transformPoint({0.0f, 1.0f, 0.0f}), {-std::sin(a), 0.0f, -std::cos(a)}, 2e-3f);
    }
}

TEST_F(ModelEffects, DeviceCallsInOrder)
{
    const std::vector<std::string> stageOn = {"setTextureStageState 0 TexCoordIndex 196608",
                                              "setTextureStageState 0 TextureTransformFlags 2"};
    // Undone in the reverse order of stageOn: the transform goes off before the coordinate index
    // returns to 0.
    const std::vector<std::string> stageOff = {"setTextureStageState 0 TextureTransformFlags 0",
                                               "setTextureStageState 0 TexCoordIndex 0"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::string> transforms = {"setTransform Projection", "setTransform View",
                                                 "setTransform World", "setTransform Texture0"};
    const std::string draw = "drawIndexedPrimitiveUP list 0 35 48";  // 5 × 7 vertices, 4 × 6 × 2 triangles

    device.clearLog();
    draw_render3d(demo, 0.4f, 0, 1.0f, 0, 0, 640, 480);
    // The whole log is compared, so an extra or repeated state call fails as well as a missing
    // one. Of the three effects, this one alone touches the lighting.
    EXPECT_EQ(device.callTexts(),
              join({transforms, {"setRenderState Lighting 1", "lightEnable 0 1", "setRenderState ZEnable 1"}, stageOn,
                    {"beginScene", "setFVF 0x252", draw, "endScene"}, stageOff,
                    {"setRenderState ZEnable 0", "setRenderState Lighting 0"}}));

    device.clearLog();
    draw_squiddly(demo, 0.4f, 0, 1.0f, 0, 0, 640, 480);
    // No call switches ZEnable off after the scene here, unlike in the other two effects; the next
    // test expects it to stay at 1.
    EXPECT_EQ(device.callTexts(), join({transforms, {"setRenderState ZEnable 1"}, stageOn,
                                        {"beginScene", "setFVF 0x252", draw, "endScene"}, stageOff}));

    device.clearLog();
    draw_duckfield(demo, 0.4f, 0, 1.0f, 0, 0, 640, 480);
    EXPECT_EQ(device.callTexts(), join({transforms, {"setRenderState ZEnable 1"}, stageOn,
                                        {"beginScene", "setFVF 0x252", draw, "endScene"}, stageOff,
                                        {"setRenderState ZEnable 0"}}));
}

TEST_F(ModelEffects, StateLeftBehindAndWhatIsDrawn)
{
    struct Case {
        const char* name;
        void (*draw)(DemoState&, float, int32_t, float, int32_t, int32_t, int32_t, int32_t);
        // A pointer to member lets the table name a model before there is a fixture object to take
        // it from; demo.*c.model resolves it below.
        const Model DemoState::*model;
        bool posed;
        uint32_t zLeft;
        float textureScale;
        Vector3 eye;
    };
    const Case cases[] = {
        {"render3d", draw_render3d, &DemoState::trumpet, false, 0, 0.2f, {60.0f, 0.0f, 0.0f}},
        {"squiddly", draw_squiddly, &DemoState::squid, true, 1, 0.2f, {200.0f, 0.0f, 0.0f}},
        {"duckfield", draw_duckfield, &DemoState::duck, true, 0, 0.1f, {100.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from both values shows that the depth state left behind is set by the effect
        // and not carried over from before the draw.
        for (uint32_t zBefore : {0u, 1u}) {
            device.setRenderState(RenderState::ZEnable, zBefore);
            device.setRenderState(RenderState::Lighting, 0);
            device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordPassThru);
            c.draw(demo, 0.5f, 0, 1.0f, 0, 0, 640, 480);
            const DeviceState& s = device.state;
            EXPECT_EQ(s.renderState(RenderState::ZEnable), c.zLeft);
            EXPECT_EQ(s.renderState(RenderState::Lighting), 0u);
            EXPECT_EQ(s.stageState(0, TextureStageState::TexCoordIndex), uint32_t{TexCoordPassThru});
            EXPECT_EQ(s.stageState(0, TextureStageState::TextureTransformFlags), uint32_t{TextureTransformDisable});
            EXPECT_EQ(s.format, kModelVertexFormat);
            EXPECT_FALSE(s.inScene);
        }
        const Matrix4& texture = device.state.transform(TransformKind::Texture0);
        // Points are row vectors, so the offsets stand in the last row: u = 0.5 + scale * x and v
        // = 0.5 - scale * y. With scale 0.2, x = 1 gives u = 0.7 and y = 1 gives v = 0.3.
        const float expected[16] = {c.textureScale, 0, 0, 0, 0, -c.textureScale, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(texture.m[i], expected[i]) << i;
        Matrix4 projection;
        projection.perspectiveFov(60.0f, 1.33333337f, 1.0f, 5000.0f);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(device.state.transform(TransformKind::Projection).m[i], projection.m[i]);
        expect_near(device.state.transform(TransformKind::View).transformPoint(c.eye), {0, 0, 0}, 1e-4f);

        // The model's own arrays: the posed copy for the squid and the duck.
        const Model& model = demo.*c.model;
        const RecordedCall& draw = last_draw();
        const std::vector<ModelVertex>& drawn = c.posed ? model.posedVertices : model.vertices;
        ASSERT_EQ(draw.vertices.size(), drawn.size());
        EXPECT_EQ(std::memcmp(draw.vertices.data(), drawn.data(), drawn.size() * sizeof(ModelVertex)), 0);
        EXPECT_EQ(draw.indices, model.indices);
        if (c.posed) {
            // Without this, the comparison above would also pass if the effect had left the posed
            // copy equal to the rest pose.
            EXPECT_NE(std::memcmp(drawn.data(), model.vertices.data(), drawn.size() * sizeof(ModelVertex)), 0);
        }
    }
    EXPECT_TRUE(device.state.light0);  // render3d leaves light 0 on; it does nothing with lighting off
}

TEST_F(ModelEffects, EmptyModelsDrawNothing)
{
    demo.trumpet = Model{};
    demo.squid = Model{};
    demo.duck = Model{};
    draw_render3d(demo, 1.0f, 0, 1.0f, 0, 0, 640, 480);
    draw_squiddly(demo, 1.0f, 0, 1.0f, 0, 0, 640, 480);
    draw_duckfield(demo, 1.0f, 0, 1.0f, 0, 0, 640, 480);
    int draws = 0;
    for (const RecordedCall& call : device.calls) {
        if (call.op != DeviceOp::DrawIndexedPrimitiveUP) continue;
        ++draws;
        EXPECT_EQ(call.c, 0u);  // vertex count
        EXPECT_EQ(call.d, 0u);  // triangle count
    }
    // An empty model still goes through the whole frame: each effect issues its draw call, with
    // zero vertices and triangles, rather than returning early.
    EXPECT_EQ(draws, 3);
}

}  // namespace
