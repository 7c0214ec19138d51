#include <cstring>

#include "render/opengl/gl_api.h"
#include "render/opengl/gl_device.h"
#include "render/opengl/gl_draw_helpers.h"
#include "render/opengl/gl_program.h"

// Draws collected into one instanced draw. A draw joins the waiting ones
// when it has the same vertices, byte for byte, and nothing but the world
// matrix has changed since them: every other setter that changes a value
// draws the waiting ones first, and so does anything that reads or writes
// the picture or a texture. Each instance carries the world · view matrix
// and normal matrix its own draw would have been given, computed the same
// way, so the picture is the one the separate draws make.

namespace {

// Beyond this many vertices a draw is large enough on its own.
constexpr uint32_t kBatchVertexLimit = 64;
constexpr size_t kFloatsPerInstance = 25;

}  // namespace

bool GlDevice::joinBatch(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices, uint32_t stride)
{
    const uint32_t count = vertices_of(type, primitiveCount);
    if (stride != sizeof(ModelVertex) || count > kBatchVertexLimit) {
        flushBatch();
        return false;
    }
    if (batchCount_ > 0 &&
        (type != batchType_ || primitiveCount != batchPrimitives_ ||
         std::memcmp(batchVertices_.data(), vertices, count * sizeof(ModelVertex)) != 0))
        flushBatch();
    if (batchCount_ == 0) {
        batchType_ = type;
        batchPrimitives_ = primitiveCount;
        batchVertices_.assign(vertices, vertices + count);
        batchInstances_.clear();
    }
    const Matrix4 worldView =
        state_.transform(TransformKind::World).multiply(state_.transform(TransformKind::View));
    float normals[9];
    normal_matrix(worldView, normals);
    batchInstances_.insert(batchInstances_.end(), worldView.m, worldView.m + 16);
    batchInstances_.insert(batchInstances_.end(), normals, normals + 9);
    ++batchCount_;
    return true;
}

void GlDevice::flushBatch()
{
    if (batchCount_ == 0) return;
    const uint32_t instances = batchCount_;
    batchCount_ = 0;
    drawnSinceFlush_ = true;
    use();
    const auto vertexCount = static_cast<GLsizei>(batchVertices_.size());
    const bool white = unlitWhite(batchVertices_.data(), static_cast<uint32_t>(vertexCount), sizeof(ModelVertex));
    if (instances == 1) {
        // One draw: the plain program, given this draw's own matrices.
        GlProgram* p = useProgram(false, white);
        if (p == nullptr) return;
        Matrix4 worldView;
        std::memcpy(worldView.m, batchInstances_.data(), sizeof(worldView.m));
        chooseSampler(magnifiedEverywhere(worldView, batchType_, batchPrimitives_, batchVertices_.data()));
        glUniformMatrix4fv(p->worldView, 1, GL_FALSE, batchInstances_.data());
        glUniformMatrix3fv(p->normalMatrix, 1, GL_FALSE, batchInstances_.data() + 16);
        p->transformsVersion = 0;  // the next draw gives the state's matrices again
        uploadVertices(batchVertices_.data(), static_cast<uint32_t>(vertexCount), sizeof(ModelVertex));
        glDrawArrays(primitive_mode(batchType_), 0, vertexCount);
        return;
    }
    if (useProgram(true, white) == nullptr) return;
    chooseSampler(false);
    glBindVertexArray(instanceArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batchVertices_.size() * sizeof(ModelVertex)),
                 batchVertices_.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batchInstances_.size() * sizeof(float)),
                 batchInstances_.data(), GL_STREAM_DRAW);
    static_assert(kFloatsPerInstance == 16 + 9);
    glDrawArraysInstanced(primitive_mode(batchType_), 0, vertexCount, static_cast<GLsizei>(instances));
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    ++instancedDraws_;
}
