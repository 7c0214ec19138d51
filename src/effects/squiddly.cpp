#include "effects/squiddly.h"

#include <cmath>

#include "effects/reflection_map.h"
#include "math/matrix4.h"
#include "render/device.h"
#include "demo/demo_state.h"

Quaternion squid_rotation(float t)
{
    // 0.0022222223 and 0.0014925373: 1/450 and 1/670 in single precision.
    const float rock = static_cast<float>(std::sin(static_cast<double>(t * 0.0022222223f)));
    const float turn = static_cast<float>(2.0 * std::sin(static_cast<double>(t * 0.0014925373f)));
    const Quaternion qX = Quaternion::fromAxisAngle({1.0f, 0.0f, 0.0f}, rock);
    const Quaternion qY = Quaternion::fromAxisAngle({0.0f, 1.0f, 0.0f}, turn);
    return qX.multiply(qY);
}

void squiddly_pose(Model& squid, float s, float floatParam)
{
    const float t1 = 3000.0f * s;
    const Quaternion q1 = squid_rotation(t1);
    const Quaternion q2 = squid_rotation(t1 - 500.0f * floatParam);

    // Quaternion::slerp(q1, q2, w) with everything that does not depend on
    // the weight taken once per frame: the angle between the two rotations,
    // its sine and cosine, and which of the two weightings applies.
    const float cosine = Quaternion::dot(q1, q2);
    const float theta = std::acos(cosine);
    const bool sineWeights = !(theta < 1.0f) && cosine >= -1.0f && cosine <= 1.0f;
    const float sine = std::sin(theta);
    const float cosTheta = std::cos(theta);

    Matrix4 m;
    for (uint32_t k = 0; k < squid.vertexCount; ++k) {
        const ModelVertex& rest = squid.vertices[k];
        const Vector3 p{rest.x, rest.y, rest.z};
        // 0.011111111: 1/90 in single precision; 0 at distance 25, 1 at 115.
        const float w = (p.length() - 25.0f) * 0.011111111f;
        float k0 = 1.0f - w;
        float k1 = w;
        if (sineWeights) {
            // sin((1 - w)θ) = sin θ cos wθ - cos θ sin wθ: one sine-cosine pair per vertex.
            float sinW, cosW;
            sincosf(w * theta, &sinW, &cosW);
            k0 = (sine * cosW - cosTheta * sinW) / sine;
            k1 = sinW / sine;
        }
        const Quaternion q = q1.scaled(k0).add(q2.scaled(k1)).normalized().normalized();
        m.fromQuaternion(q);
        const Vector3 posed = m.transformPoint(p);
        ModelVertex& out = squid.posedVertices[k];
        out.x = posed.x;
        out.y = posed.y;
        out.z = posed.z;
    }
}

void draw_squiddly(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                   int32_t)
{
    RenderDevice& device = *demo.device;
    Model& squid = demo.squid;
    const float s = floatParam * progress + static_cast<float>(intParam);

    Matrix4 matrix;
    matrix.perspectiveFov(60.0f, 4.0f / 3.0f, 1.0f, 5000.0f);
    device.setTransform(TransformKind::Projection, matrix);
    matrix.setIdentity();
    matrix.lookAt({200.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    device.setTransform(TransformKind::View, matrix);
    matrix.setIdentity();
    device.setTransform(TransformKind::World, matrix);
    const Matrix4 texture = reflection_texture_matrix(0.2f);
    device.setTransform(TransformKind::Texture0, texture);

    squiddly_pose(squid, s, floatParam);

    device.setRenderState(RenderState::ZEnable, 1);
    enable_reflection_coordinates(device);
    draw_model_scene(device, squid, squid.posedVertices);
    disable_reflection_coordinates(device);
}
