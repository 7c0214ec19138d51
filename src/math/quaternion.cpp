/*
 * Builds, composes and blends rotation quaternions; slerp normalizes its weighted sum, so the
 * linear branch also ends at unit length.
 */
#include "math/quaternion.h"

#include <cmath>

Quaternion Quaternion::fromAxisAngle(Vector3 axis, float angle)
{
    const float half = angle / 2.0f;
    return Quaternion(std::cos(half), axis.scaled(std::sin(half)));
}

// The product a · b applies b first, then a, the reverse of Matrix4's row-vector order.
Quaternion Quaternion::multiply(Quaternion b) const
{
    const Quaternion& a = *this;
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x};
}

Quaternion Quaternion::normalized() const
{
    return scaled(1.0f / std::sqrt(x * x + y * y + z * z + w * w));
}

Quaternion Quaternion::slerp(Quaternion a, Quaternion b, float t)
{
    const float cosine = dot(a, b);
    const float theta = std::acos(cosine);
    // Linear weights stay for small angles, where the sine form nears 0 / 0; at theta = 0 it would
    // be exactly that.
    float k0 = 1.0f - t;
    float k1 = t;
    // acos of a value outside [-1, 1] is NaN, which fails the comparison and
    // so also takes the linear weights.
    if (!(theta < 1.0f) && cosine >= -1.0f && cosine <= 1.0f) {
        const float sine = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / sine;
        k1 = std::sin(t * theta) / sine;
    }
    return a.scaled(k0).add(b.scaled(k1)).normalized();
}
