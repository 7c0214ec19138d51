#pragma once

#include "math/quaternion.h"
#include "math/vector3.h"

// A 4 × 4 transform for row vectors (p' = p · M), stored row by row with the
// translation in elements 12, 13 and 14, so it goes to the render device as
// it is. Left-handed; angles in radians except the field of view.
struct Matrix4 {
    float m[16];

    void setIdentity();
    Matrix4 multiply(const Matrix4& b) const;
    Vector3 transformPoint(Vector3 p) const;

    // Element updates, not products: translate adds to row 3, scale
    // multiplies the three diagonal elements and nothing else.
    void translate(Vector3 t);
    void scale(Vector3 s);
    // this ← this · Ry(a.y) · Rx(a.x) · Rz(a.z)
    void rotate(Vector3 angles);

    void orthoOffCenter(float left, float right, float top, float bottom, float nearZ, float farZ);
    void perspectiveFov(float fovDegrees, float aspect, float nearZ, float farZ);
    void lookAt(Vector3 eye, Vector3 target);
    void fromQuaternion(Quaternion q);

    static Matrix4 identity()
    {
        Matrix4 r;
        r.setIdentity();
        return r;
    }
};
