#pragma once

// A point or direction in the left-handed world of the effects; three
// single-precision floats, passed and returned by value.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    float length() const;
    Vector3 normalized() const;
    constexpr Vector3 add(Vector3 b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Vector3 subtract(Vector3 b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr Vector3 scaled(float s) const { return {s * x, s * y, s * z}; }

    static constexpr float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static constexpr Vector3 cross(Vector3 a, Vector3 b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};
