#pragma once

#include "math/vector3.h"

// A rotation as vector part (x, y, z) and scalar part w, stored in that
// order. The constructors take the scalar first.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float wValue, float xValue, float yValue, float zValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}
    constexpr Quaternion(float wValue, Vector3 v) : x(v.x), y(v.y), z(v.z), w(wValue) {}

    // w = cos(angle / 2), vector part = axis · sin(angle / 2); the axis is used as given.
    static Quaternion fromAxisAngle(Vector3 axis, float angle);

    constexpr Quaternion add(Quaternion b) const { return {w + b.w, x + b.x, y + b.y, z + b.z}; }
    Quaternion multiply(Quaternion b) const;
    constexpr Quaternion scaled(float s) const { return {w * s, x * s, y * s, z * s}; }
    Quaternion normalized() const;

    static constexpr float dot(Quaternion a, Quaternion b)
    {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Interpolates from a (t = 0) to b (t = 1). Takes the arc the two operands
    // span (no flip to the shorter one) and blends linearly below one radian.
    static Quaternion slerp(Quaternion a, Quaternion b, float t);
};
