/*
 * Divides by the square-root length, so normalized needs a non-zero vector.
 */
#include "math/vector3.h"

#include <cmath>

float Vector3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

Vector3 Vector3::normalized() const
{
    const float l = length();
    return {x / l, y / l, z / l};
}
