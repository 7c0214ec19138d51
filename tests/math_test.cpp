/*
 * Pins down the conventions of Matrix4 and Quaternion by applying them to simple points and
 * comparing elements. Points act as row vectors: the translation sits in elements 12 to 14, and in
 * a product the left matrix is applied first. The quaternion tests fix the argument order, the
 * memory order, the side of multiplication and the point where slerp changes from a linear blend
 * to the arc.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix4.h"

namespace {

constexpr float kPi = 3.14159265f;

void expect_vector(Vector3 actual, Vector3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Matrix4 diagonal(float a, float b, float c, float d)
{
    Matrix4 m{};
    m.m[0] = a, m.m[5] = b, m.m[10] = c, m.m[15] = d;
    return m;
}

TEST(Matrix4, TranslateAndScaleAreElementUpdates)
{
    Matrix4 m;
    m.setIdentity();
    m.translate({1, 2, 3});
    expect_vector(m.transformPoint({0, 0, 0}), {1, 2, 3});

    // Starting from a rotation gives non-zero elements off the diagonal. A full matrix product
    // would scale those too, while scale must change elements 0, 5 and 10 alone.
    m.setIdentity();
    m.rotate({0.3f, 0.5f, 0.7f});
    const Matrix4 rotated = m;
    m.scale({2, 3, 4});
    for (int i = 0; i < 16; ++i) {
        const float factor = i == 0 ? 2.0f : i == 5 ? 3.0f : i == 10 ? 4.0f : 1.0f;
        EXPECT_FLOAT_EQ(m.m[i], rotated.m[i] * factor) << "element " << i;
    }
}

TEST(Matrix4, RotateAppliesExistingMatrixFirstThenYThenXThenZ)
{
    const float t = 0.4f, s = 2.0f;
    Matrix4 m = diagonal(s, s, 1, 1);
    m.rotate({0, 0, t});
    // Row by row in memory: the x axis goes to (s cos t, s sin t, 0).
    const float expected[16] = {s * std::cos(t), s * std::sin(t), 0, 0, -s * std::sin(t), s * std::cos(t), 0, 0,
                                0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << "element " << i;

    // Y first: (0, 0, 1) turns to (1, 0, 0) about Y, which X leaves alone.
    Matrix4 yx;
    yx.setIdentity();
    yx.rotate({kPi / 2, kPi / 2, 0});
    expect_vector(yx.transformPoint({0, 0, 1}), {1, 0, 0});
    // X first would give (0, -1, 0), turned about Y to itself: different.
    Matrix4 x, y;
    x.setIdentity();
    x.rotate({kPi / 2, 0, 0});
    y.setIdentity();
    y.rotate({0, kPi / 2, 0});
    // The left operand acts first: X takes (0, 0, 1) to (0, -1, 0), which Y leaves alone. The
    // other order would give (1, 0, 0).
    expect_vector(x.multiply(y).transformPoint({0, 0, 1}), {0, -1, 0});
}

TEST(Matrix4, OrthoOffCenterMapsPixelsToClipSpace)
{
    Matrix4 m;
    m.orthoOffCenter(0, 640, 0, 480, 0, 1);
    // Pixel y runs downwards and clip y upwards, so the top left pixel corner lands at (-1, 1).
    // Depth from 0 to 1 passes through unchanged.
    expect_vector(m.transformPoint({0, 0, 0}), {-1, 1, 0});
    expect_vector(m.transformPoint({640, 480, 1}), {1, -1, 1});
    expect_vector(m.transformPoint({320, 240, 0.5f}), {0, 0, 0.5f});
}

TEST(Matrix4, PerspectiveUsesTheDemosOwnDegree)
{
    Matrix4 m;
    m.perspectiveFov(60, 1.33333337f, 1, 1000);
    // The tolerance is far smaller than the gap of about 0.00006 to the exact value, so a more
    // accurate conversion from degrees fails here.
    EXPECT_NEAR(m.m[5], 1.7321125f, 2e-7f);  // not sqrt(3) = 1.7320508
    EXPECT_FLOAT_EQ(m.m[0], m.m[5] / 1.33333337f);
    EXPECT_FLOAT_EQ(m.m[10], 1000.0f / 999.0f);
    // Depth at the near plane is 1000/999 - 1000/999 = 0. At z = 1000 it comes to 1000, and
    // dividing by w = 1000 gives 1.
    EXPECT_FLOAT_EQ(m.m[14], -1000.0f / 999.0f);
    // Copies z into w for the perspective divide.
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
}

TEST(Matrix4, LookAtAlongZ)
{
    Matrix4 m;
    m.lookAt({0, 0, -10}, {0, 0, 0});
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << "element " << i;

    // A camera off the axis still maps its target onto the view axis.
    m.lookAt({5, 3, -7}, {1, -2, 4});
    const Vector3 target = m.transformPoint({1, -2, 4});
    EXPECT_NEAR(target.x, 0, 1e-5f);
    EXPECT_NEAR(target.y, 0, 1e-5f);
    // The target must lie straight ahead at its true distance, sqrt(16 + 25 + 121), about 12.73.
    EXPECT_NEAR(target.z, Vector3(-4, -5, 11).length(), 1e-4f);
}

TEST(Quaternion, ConstructorTakesScalarFirstAndRotatesAboutAxis)
{
    const Quaternion q(1, 2, 3, 4);
    EXPECT_EQ(q.w, 1);
    EXPECT_EQ(q.x, 2);
    EXPECT_EQ(q.z, 4);
    const float* memory = &q.x;
    // Reads w as the float after z, so this fails if the fields are reordered.
    EXPECT_EQ(memory[3], 1);  // memory order x, y, z, w

    Matrix4 m;
    m.fromQuaternion(Quaternion::fromAxisAngle({0, 0, 1}, kPi / 2));
    expect_vector(m.transformPoint({1, 0, 0}), {0, 1, 0});
}

TEST(Quaternion, MultiplyIsHamiltonWithThisOnTheLeft)
{
    const Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0);
    // i times j is k and j times i is -k, so swapped operands would show as a wrong sign.
    const Quaternion k = i.multiply(j);
    EXPECT_FLOAT_EQ(k.z, 1);
    EXPECT_FLOAT_EQ(j.multiply(i).z, -1);
}

// The quaternion stores half the angle, which is why the slerp cases double their arc.
Quaternion about_z(float angle)
{
    return Quaternion::fromAxisAngle({0, 0, 1}, angle);
}

TEST(Quaternion, SlerpBlendsLinearlyBelowOneRadian)
{
    struct Case {
        float arc;        // angle between the operands, i.e. acos of their dot product
        bool linear;
    };
    for (const Case c : {Case{0.9f, true}, Case{1.1f, false}, Case{2.5f, false}}) {
        // Rotations by 2·arc about Z have a dot product of cos(arc).
        const Quaternion a = about_z(0.2f), b = about_z(0.2f + 2 * c.arc);
        ASSERT_NEAR(Quaternion::dot(a, b), std::cos(c.arc), 1e-6f);
        const Quaternion r = Quaternion::slerp(a, b, 0.25f);
        Quaternion expected;
        if (c.linear) {
            // At arc 0.9 this blend lies about 0.213 radians from a, where a quarter of the arc
            // would be 0.225; the tolerance tells them apart.
            expected = a.scaled(0.75f).add(b.scaled(0.25f)).normalized();
        } else {
            // For 2.5 the dot product is negative, and the expected path still covers the full
            // arc, with no change of sign to take the shorter way round.
            expected = about_z(0.2f + 2 * c.arc * 0.25f);  // along the arc between a and b
        }
        EXPECT_NEAR(r.w, expected.w, 1e-5f) << c.arc;
        EXPECT_NEAR(r.z, expected.z, 1e-5f) << c.arc;
        EXPECT_NEAR(r.w * r.w + r.z * r.z, 1.0f, 1e-5f);
    }
    const Quaternion same = Quaternion::slerp(Quaternion(2, 0, 0, 0), Quaternion(2, 0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(same.w, 1.0f);  // dot 4 has no angle: linear, then normalised
}

}  // namespace
