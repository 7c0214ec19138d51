/*
 * Builds and combines 4 × 4 transforms for row vectors, so in a product the left factor acts
 * first. The axis rotations feed rotate, which multiplies them onto the right of the current
 * matrix. The projection, view and quaternion builders replace whatever the matrix held, while
 * translate and scale edit elements in place and so need a matrix already filled.
 */
#include "math/matrix4.h"

#include <cmath>

namespace {

Matrix4 rows(float a0, float a1, float a2, float a3, float b0, float b1, float b2, float b3,
             float c0, float c1, float c2, float c3, float d0, float d1, float d2, float d3)
{
    return Matrix4{{a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, d0, d1, d2, d3}};
}

Matrix4 rotationX(float t)
{
    const float c = std::cos(t), s = std::sin(t);
    return rows(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

Matrix4 rotationY(float t)
{
    const float c = std::cos(t), s = std::sin(t);
    return rows(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

Matrix4 rotationZ(float t)
{
    const float c = std::cos(t), s = std::sin(t);
    return rows(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

}  // namespace

void Matrix4::setIdentity()
{
    *this = rows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// The sums go into a separate matrix, so passing the object itself as b is fine.
Matrix4 Matrix4::multiply(const Matrix4& b) const
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += m[4 * i + k] * b.m[4 * k + j];
            r.m[4 * i + j] = sum;
        }
    }
    return r;
}

// Takes p as (x, y, z, 1) and leaves out column 3, so no divide by w happens, even under a
// perspective matrix.
Vector3 Matrix4::transformPoint(Vector3 p) const
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

void Matrix4::translate(Vector3 t)
{
    m[12] += t.x;
    m[13] += t.y;
    m[14] += t.z;
}

void Matrix4::scale(Vector3 s)
{
    m[0] *= s.x;
    m[5] *= s.y;
    m[10] *= s.z;
}

void Matrix4::rotate(Vector3 angles)
{
    *this = multiply(rotationY(angles.y)).multiply(rotationX(angles.x)).multiply(rotationZ(angles.z));
}

// Maps left … right and bottom … top to -1 … 1, and nearZ … farZ to 0 … 1. With left 0 and right
// 640, x = 640 gives 2 - 1 = 1.
void Matrix4::orthoOffCenter(float left, float right, float top, float bottom, float nearZ, float farZ)
{
    *this = rows(2 / (right - left), 0, 0, 0,
                 0, 2 / (top - bottom), 0, 0,
                 0, 0, 1 / (farZ - nearZ), 0,
                 (left + right) / (left - right), (top + bottom) / (bottom - top), nearZ / (nearZ - farZ), 1);
}

// The 1 in row 2 copies view z into w; after the divide, nearZ lands on 0 and farZ on 1.
void Matrix4::perspectiveFov(float fovDegrees, float aspect, float nearZ, float farZ)
{
    // 0.0174527783 is 3.1415 / 180 in single precision, the demo's own degree.
    const float half = fovDegrees * 0.0174527783f * 0.5f;
    const float yScale = 1.0f / std::tan(half);
    const float depth = farZ - nearZ;
    *this = rows(yScale / aspect, 0, 0, 0,
                 0, yScale, 0, 0,
                 0, 0, farZ / depth, 1,
                 0, 0, -nearZ * farZ / depth, 0);
}

// eye and target must differ and the view must not be vertical, or a zero vector gets normalized.
// The dot products in the last row bring eye to the origin.
void Matrix4::lookAt(Vector3 eye, Vector3 target)
{
    const Vector3 f = target.subtract(eye).normalized();
    const Vector3 r = Vector3::cross(Vector3(0, 1, 0), f).normalized();
    const Vector3 u = Vector3::cross(f, r);
    *this = rows(r.x, u.x, f.x, 0,
                 r.y, u.y, f.y, 0,
                 r.z, u.z, f.z, 0,
                 -Vector3::dot(r, eye), -Vector3::dot(u, eye), -Vector3::dot(f, eye), 1);
}

void Matrix4::fromQuaternion(Quaternion q)
{
    // Sets elements 3, 7 and 11 to 15, which the lines below leave alone; their formulas expect a
    // unit quaternion.
    setIdentity();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1 - 2 * y * y - 2 * z * z;
    m[1] = 2 * (x * y + w * z);
    m[2] = 2 * (x * z - w * y);
    m[4] = 2 * (x * y - w * z);
    m[5] = 1 - 2 * x * x - 2 * z * z;
    m[6] = 2 * (y * z + w * x);
    m[8] = 2 * (x * z + w * y);
    m[9] = 2 * (y * z - w * x);
    m[10] = 1 - 2 * x * x - 2 * y * y;
}
