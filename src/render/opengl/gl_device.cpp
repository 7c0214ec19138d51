/*
 * Turns fixed-function style state and draws from memory into OpenGL calls. The setters compare
 * with a shadow copy of the state, so a repeated value costs nothing; a real change first draws
 * the collected batch, where that batch depends on it, and then updates GL or marks a value for
 * later upload. A plain draw goes one of three ways: taken as the first draw after a waiting
 * clear, joined to the batch, or drawn at once. Both drawing at once and drawing the batch go
 * through useProgram, which picks the program and sends it the uniforms it has not yet seen.
 * Whatever reads or shows the picture must flush the batch and resolve the clear beforehand.
 */
#include "render/opengl/gl_device.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "render/opengl/gl_api.h"
#include "render/opengl/gl_draw_helpers.h"
#include "render/opengl/gl_program.h"
#include "render/texel_footprint.h"

namespace {

// The device whose context is current on this thread, so that several
// devices (tests make one after another) never draw into each other.
thread_local const GlDevice* g_current = nullptr;

size_t index_of(RenderState s) { return static_cast<size_t>(s); }

// GL takes a byte offset into the bound buffer through a pointer parameter; the result is never
// dereferenced here.
const void* at_offset(size_t offset) { return reinterpret_cast<const void*>(offset); }

// Vertex attributes 0 … 4 from ModelVertex records stride bytes apart in
// the bound array buffer.
void point_vertex_attributes(GLsizei stride)
{
    // Each call records the array buffer bound at that moment in the bound vertex array, so both
    // must be bound first, and binding another buffer later does not change where the attributes
    // read.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at_offset(offsetof(ModelVertex, x)));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at_offset(offsetof(ModelVertex, nx)));
    point_colour_attribute(2, stride, at_offset(offsetof(ModelVertex, diffuse)));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at_offset(offsetof(ModelVertex, u0)));
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at_offset(offsetof(ModelVertex, u1)));
}

// A factor other than the three named blends as GL_ONE instead of failing.
GLenum blend_factor(uint32_t factor)
{
    switch (factor) {
    case BlendZero: return GL_ZERO;
    case BlendSrcAlpha: return GL_SRC_ALPHA;
    case BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ONE;
    }
}

// Splits an A8R8G8B8 value into channels from 0 to 1 for the program in use: 0x80FF4000 gives red
// 1, green 64/255, blue 0 and alpha 128/255.
void set_colour_uniform(GLint location, uint32_t argb)
{
    glUniform4f(location, ((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                (argb >> 24) / 255.0f);
}

}  // namespace

// A strip of n triangles takes n + 2 vertices, a list 3n: 4 primitives need 6 or 12. Zero is
// tested apart, as a strip of no triangles would otherwise count 2 vertices.
uint32_t vertices_of(PrimitiveType type, uint32_t primitiveCount)
{
    if (primitiveCount == 0) return 0;
    return type == TriangleStrip ? primitiveCount + 2 : primitiveCount * 3;
}

void draw_in_parts(PrimitiveType type, uint32_t count, const std::function<void(uint32_t, uint32_t)>& draw)
{
    // llvmpipe sets a draw's triangles up on the calling thread and starts
    // rasterizing only on a flush, so its rasterizer threads would sit idle
    // while every triangle of a big draw is set up. In parts with a flush
    // after each, they rasterize one part while the next is set up. The
    // triangles keep their order, so the picture is the same. Strips are
    // small here and drawn whole.
    constexpr uint32_t kVerticesPerPart = 3 * 4096;
    if (type == TriangleStrip || count <= kVerticesPerPart) {
        draw(0, count);
        return;
    }
    // The part size, 12288, is a multiple of 3, so no triangle is split. A list of 30000 vertices
    // goes as 12288, 12288 and 5424. The flush comes before each part but the first, which leaves
    // the last part for a later flush, such as the one in endScene.
    for (uint32_t first = 0; first < count; first += kVerticesPerPart) {
        if (first != 0) glFlush();
        draw(first, std::min(kVerticesPerPart, count - first));
    }
}

GLenum primitive_mode(PrimitiveType type) { return type == TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES; }

// Writes the inverse transpose of the upper left 3 × 3 part, which keeps normals perpendicular to
// surfaces under uneven scaling. The cofactors divided by the determinant are that matrix
// directly. Scaling x by 2 gives determinant 2 and diagonal cofactors 1, 2, 2, so the result's
// diagonal is 0.5, 1, 1. Lengths are not kept.
void normal_matrix(const Matrix4& m, float out[9])
{
    const double a = m.m[0], b = m.m[1], c = m.m[2];
    const double d = m.m[4], e = m.m[5], f = m.m[6];
    const double g = m.m[8], h = m.m[9], i = m.m[10];
    const double cofactors[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                                 c * h - b * i, a * i - c * g, b * g - a * h,
                                 b * f - c * e, c * d - a * f, a * e - b * d};
    // Expanding along the first row reuses the first three cofactors. A matrix that flattens space
    // has determinant 0 and no inverse; it yields nine zeros, not infinities or NaNs.
    const double det = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
    for (int k = 0; k < 9; ++k) out[k] = det == 0 ? 0.0f : static_cast<float>(cofactors[k] / det);
}

GlDevice::GlDevice(std::unique_ptr<GlSurface> surface, int32_t width, int32_t height)
    : surface_(std::move(surface)), width_(width), height_(height)
{
}

// Takes the surface over in every case, so it is destroyed along with a failed attempt. When
// init() fails, the local pointer runs the destructor on a half-made device, which must therefore
// cope with init() having stopped at any of its returns.
std::unique_ptr<GlDevice> GlDevice::create(std::unique_ptr<GlSurface> surface, int32_t width, int32_t height)
{
    if (!surface || width <= 0 || height <= 0) return nullptr;
    std::unique_ptr<GlDevice> device(new GlDevice(std::move(surface), width, height));
    if (!device->init()) return nullptr;
    return device;
}

GlDevice::~GlDevice()
{
    // Delete calls act on the current context, so this device's must be current first. The surface
    // is a member and outlives this body, so it is still there for all the calls below.
    use();
    for (auto& t : textures_) glDeleteTextures(1, &t->name);
    textures_.clear();
    if (spare_) glDeleteTextures(1, &spare_->name);
    if (storage_) {
        const std::vector<uint32_t> made = storage_->close();
        if (!made.empty()) glDeleteTextures(static_cast<GLsizei>(made.size()), made.data());
    }
    // Emptied here and not left to member destruction, so that the programs go while this context
    // is current.
    programs_.clear();
    glDeleteSamplers(1, &sampler_);
    glDeleteSamplers(1, &magnifiedSampler_);
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteBuffers(1, &indexBuffer_);
    glDeleteBuffers(1, &instanceBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteVertexArrays(1, &instanceArray_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteFramebuffers(1, &keptFramebuffer_);
    glDeleteRenderbuffers(1, &colourBuffer_);
    glDeleteRenderbuffers(1, &depthBuffer_);
    glDeleteRenderbuffers(1, &keptColour_);
    // A later device may be allocated at this same address; with the old pointer left in place,
    // its use() would skip makeCurrent.
    g_current = nullptr;
}

// Makes this device's context current unless it was the last one used on this thread. This holds
// only while contexts change through use(); one made current elsewhere would go unnoticed.
void GlDevice::use()
{
    if (g_current == this) return;
    surface_->makeCurrent();
    g_current = this;
}

bool GlDevice::init()
{
    use();
    // Building the plain program first lets unusable shaders fail the creation of the device and
    // not its first draw. The other variants are built when a draw first needs them.
    if (useProgram(false, false) == nullptr) return false;
    hasTextureStorage_ = context_has_texture_storage();

    // The back buffer: colour and a 16-bit depth buffer.
    glGenRenderbuffers(1, &colourBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glGenRenderbuffers(1, &depthBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width_, height_);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // Where the first draw after a clear is kept for the next frame.
    glGenRenderbuffers(1, &keptColour_);
    glBindRenderbuffer(GL_RENDERBUFFER, keptColour_);
    // Same format and size as the back buffer, so a blit between them is a one-to-one copy. There
    // is no depth buffer beside it, as draws that write depth are not kept.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glGenFramebuffers(1, &keptFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, keptFramebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, keptColour_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    // The back buffer has no alpha for the picture: it stays 1 and is never
    // written by draws (clears write it, with 1).
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // New renderbuffer storage has undefined contents, so it is cleared before anything can read
    // it. clearNow puts the alpha mask set above back in place.
    clearNow(true);

    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
    glGenBuffers(1, &instanceBuffer_);
    // The instanced draws' arrays: the shared vertices, and per instance
    // world · view (four columns) and the normal matrix (three).
    glGenVertexArrays(1, &instanceArray_);
    glBindVertexArray(instanceArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    for (GLuint attribute = 0; attribute < 5; ++attribute) glEnableVertexAttribArray(attribute);
    // These pointers are set once, as only draws with a stride of exactly one ModelVertex are
    // collected. Refilling the buffer later keeps its name, so they stay valid.
    point_vertex_attributes(sizeof(ModelVertex));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    // 16 floats of world · view and 9 of the normal matrix, 100 bytes in all. This must match what
    // joinBatch appends for each instance.
    constexpr GLsizei kInstanceStride = 25 * sizeof(float);
    for (GLuint column = 0; column < 7; ++column) {
        const GLuint attribute = kInstanceWorldViewAttribute + column;
        const bool normal = column >= 4;
        // Columns 0 to 3 are four floats each, columns 4 to 6 three floats each after the first
        // 16. Column 3 starts at byte 48, column 4 at 64 and column 6 at 88, which ends at byte
        // 100.
        const size_t offset = normal ? (16 + 3 * (column - 4)) * sizeof(float) : 4 * column * sizeof(float);
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, normal ? 3 : 4, GL_FLOAT, GL_FALSE, kInstanceStride, at_offset(offset));
        // A divisor of 1 steps the attribute once per instance, so all vertices of an instance
        // share its matrices.
        glVertexAttribDivisor(attribute, 1);
    }
    static_assert(kInstanceNormalAttribute == kInstanceWorldViewAttribute + 4);

    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // The index buffer binding belongs to the vertex array, so indexed draws need not bind it
    // again. They rely on this array staying bound, which is why flushBatch rebinds it after an
    // instanced draw.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    for (GLuint attribute = 0; attribute < 5; ++attribute) glEnableVertexAttribArray(attribute);

    glGenSamplers(1, &sampler_);
    glGenSamplers(1, &magnifiedSampler_);
    // A bound sampler object overrides the texture's own parameters. Wrapping is the same for both
    // and set once; the filters follow the state in applySampler.
    for (GLuint sampler : {sampler_, magnifiedSampler_}) {
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindSampler(0, sampler_);
    boundSampler_ = sampler_;
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    // Bring GL to the shadow's defaults, those of a freshly made device.
    glDepthFunc(GL_LEQUAL);
    // The device's front faces turn clockwise on screen; GL sees the picture
    // upside down, so they turn counter-clockwise there.
    glFrontFace(GL_CCW);
    // Every state is sent, so GL and the shadow agree from the start and setters may skip equal
    // values. Either blend state sends both factors, which works here because the shadow already
    // holds the two.
    for (uint32_t s = 0; s < static_cast<uint32_t>(RenderState::Count); ++s)
        applyRenderState(static_cast<RenderState>(s), state_.renderStates[s]);
    applySampler();
    // Catches an error left by any call above, such as storage that could not be allocated.
    return glGetError() == GL_NO_ERROR;
}

void GlDevice::present()
{
    // At most one of the next two steps has work to do: clear() draws the batch before it starts
    // waiting, and a draw resolves the clear before it can join a batch. A frame that was cleared
    // but never drawn to is still shown cleared.
    use();
    flushBatch();
    resolveClear();
    surface_->show(framebuffer_, width_, height_);
    // Draws do not bind a framebuffer themselves, so the back buffer is made the target again
    // whatever show() left bound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void GlDevice::finish()
{
    use();
    flushBatch();
    resolveClear();
    finish_every_command();
}

void GlDevice::beginScene() { state_.inScene = true; }
void GlDevice::endScene()
{
    state_.inScene = false;
    // llvmpipe rasterizes only what has been flushed. A flush at the end of
    // a scene that drew lets its threads rasterize it while this thread goes
    // on with the next effect's geometry. Draws still waiting to join an
    // instanced draw stay waiting: the next scene's draw may join them.
    if (batchCount_ == 0 && drawnSinceFlush_) {
        use();
        glFlush();
        drawnSinceFlush_ = false;
    }
}

// Returns width × height × 4 bytes, R, G, B, A, in GL's row order with y = 0 first; 640 × 480
// gives 1228800 bytes. Rows are a multiple of 4 bytes long, so the pack alignment adds no padding.
std::vector<uint8_t> GlDevice::readPixels()
{
    use();
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> picture(row * height_);
    flushBatch();
    resolveClear();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    return picture;
}

// Returns one recorded error and clears it, or 0 when there is none. Collected draws are not
// flushed, so an error of theirs cannot show up yet.
uint32_t GlDevice::takeGlError()
{
    use();
    return glGetError();
}

void GlDevice::setTransform(TransformKind kind, const Matrix4& matrix)
{
    const size_t k = static_cast<size_t>(kind);
    if (k >= state_.transforms.size()) return;
    // Compared byte by byte, so 0 and -0 count as different; that costs only a needless update.
    if (std::memcmp(state_.transforms[k].m, matrix.m, sizeof(matrix.m)) == 0) return;
    // Collected draws keep the world matrix they were made with.
    if (kind != TransformKind::World) flushBatch();
    // Stored after the flush, because flushBatch reads the projection and texture matrices from
    // the state.
    state_.transforms[k] = matrix;
    if (kind == TransformKind::Texture0) {
        ++textureMatrixVersion_;
    } else {
        transformsDirty_ = true;
        // The light is fixed in the world, so its direction in camera space depends on the view
        // matrix alone.
        if (kind == TransformKind::View) lightingDirty_ = true;
    }
}

void GlDevice::setRenderState(RenderState s, uint32_t value)
{
    const size_t k = index_of(s);
    // Leaving early on an unchanged value also keeps the collected draws together.
    if (k >= state_.renderStates.size() || state_.renderStates[k] == value) return;
    use();
    flushBatch();
    // The order matters: the flush above must still see the old value, and applyRenderState needs
    // the new one in the shadow, as the blend case reads both factors from there.
    state_.renderStates[k] = value;
    applyRenderState(s, value);
}

void GlDevice::applyRenderState(RenderState s, uint32_t value)
{
    switch (s) {
    case RenderState::ZEnable:
        if (value != 0) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        break;
    case RenderState::ZWriteEnable: glDepthMask(value != 0 ? GL_TRUE : GL_FALSE); break;
    case RenderState::AlphaBlendEnable:
        if (value != 0) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        break;
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        // GL sets both factors in one call, so a change of either sends the pair.
        glBlendFunc(blend_factor(state_.renderState(RenderState::SrcBlend)),
                    blend_factor(state_.renderState(RenderState::DestBlend)));
        break;
    // Nothing is sent yet: useProgram uploads the factor to a program once it finds that program's
    // version behind.
    case RenderState::TextureFactor: ++factorVersion_; break;
    case RenderState::Lighting: break;  // chooses the program
    case RenderState::CullMode:
        if (value == CullClockwise || value == CullCounterClockwise) {
            glEnable(GL_CULL_FACE);
            // The device's front faces are clockwise and are GL's front faces too, so culling
            // counter-clockwise triangles removes GL's back faces.
            glCullFace(value == CullCounterClockwise ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        break;
    case RenderState::Count: break;
    }
}

void GlDevice::setTextureStageState(uint32_t stage, TextureStageState s, uint32_t value)
{
    const size_t k = static_cast<size_t>(s);
    if (stage >= kTextureStages || k >= state_.stageStates[stage].size()) return;
    if (state_.stageStates[stage][k] == value) return;
    // No use() is needed for the shadow alone; flushBatch makes the context current itself when it
    // has something to draw.
    flushBatch();
    // Stage 0 chooses the program of the next draw; the later stages are
    // shadowed only.
    state_.stageStates[stage][k] = value;
}

void GlDevice::setSamplerState(uint32_t sampler, SamplerState s, uint32_t value)
{
    const size_t k = static_cast<size_t>(s);
    if (sampler >= kSamplerCount || k >= state_.samplerStates[sampler].size()) return;
    if (state_.samplerStates[sampler][k] == value) return;
    use();
    flushBatch();
    state_.samplerStates[sampler][k] = value;
    // Only sampler 0 has GL objects. The others are recorded, and still count in the key of the
    // first draw after a clear.
    if (sampler != 0) return;
    applySampler();
}

void GlDevice::applySampler()
{
    const bool linearMag = state_.samplerState(0, SamplerState::MagFilter) == FilterLinear;
    const bool linearMin = state_.samplerState(0, SamplerState::MinFilter) == FilterLinear;
    const uint32_t mip = state_.samplerState(0, SamplerState::MipFilter);
    // Without a mipmap filter only the first level is read. Linear minification with a point
    // mipmap filter becomes GL_LINEAR_MIPMAP_NEAREST: blended within a level, with the nearest
    // level chosen.
    GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
    if (mip == FilterPoint) min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == FilterLinear) min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    // For draws that never minify: the magnification filter, first level only.
    const GLint mag = linearMag ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(magnifiedSampler_, GL_TEXTURE_MAG_FILTER, mag);
    glSamplerParameteri(magnifiedSampler_, GL_TEXTURE_MIN_FILTER, mag);
}

void GlDevice::chooseSampler(bool magnified)
{
    if (magnified) ++magnifiedDraws_;
    const GLuint sampler = magnified ? magnifiedSampler_ : sampler_;
    // boundSampler_ mirrors what texture unit 0 holds, so a sampler bound there without updating
    // it would make this skip a needed bind.
    if (sampler == boundSampler_) return;
    glBindSampler(0, sampler);
    boundSampler_ = sampler;
}

bool GlDevice::magnifiedEverywhere(const Matrix4& worldView, PrimitiveType type, uint32_t primitiveCount,
                                   const ModelVertex* vertices)
{
    // Without a texture on stage 0 there is no size to test, and the answer is false, which
    // selects the ordinary sampler.
    const GlTexture* t = find(state_.textures[0]);
    return t != nullptr && texture_magnified_everywhere(state_, worldView, t->width, t->height, width_, height_,
                                                        type, primitiveCount, vertices);
}

void GlDevice::setTexture(uint32_t stage, Texture* texture)
{
    if (stage >= kTextureStages || state_.textures[stage] == texture) return;
    if (texture != nullptr && find(texture) == nullptr) texture = nullptr;  // not one of ours
    // Compared again because the pointer may just have become null: an unknown texture set on an
    // empty stage then does not break up the batch.
    if (state_.textures[stage] == texture) return;
    use();
    flushBatch();
    state_.textures[stage] = texture;
    // Only stage 0 is bound in GL; the later stages are recorded.
    if (stage != 0) return;
    applyTextureBinding();
}

void GlDevice::applyTextureBinding()
{
    const GlTexture* t = find(state_.textures[0]);
    const GLuint name = t != nullptr ? t->name : 0;
    // boundTexture_ must follow every bind made elsewhere, or a bind needed here is skipped. Name
    // 0 leaves no texture bound.
    if (name != boundTexture_) {
        glBindTexture(GL_TEXTURE_2D, name);
        boundTexture_ = name;
    }
}

void GlDevice::lightEnable(uint32_t index, bool enable)
{
    // The device has the one default light; other indices have no light set.
    if (index != 0 || state_.light0 == enable) return;
    flushBatch();
    state_.light0 = enable;
}

void GlDevice::setFVF(uint32_t format) { state_.format = format; }

GlProgram* GlDevice::programFor(const ProgramKey& key)
{
    // The lookup makes an empty slot for a new key. Success fills it and failure erases it, so a
    // later draw with the same key tries the build again and no null entry stays behind.
    std::unique_ptr<GlProgram>& program = programs_[key.bits()];
    if (!program) {
        auto built = std::make_unique<GlProgram>();
        if (!built->build(key, width_, height_)) {
            programs_.erase(key.bits());
            return nullptr;
        }
        program = std::move(built);
        currentProgram_ = program.get();  // build() leaves it in use
    }
    return program.get();
}

bool GlDevice::unlitWhite(const ModelVertex* vertices, uint32_t count, uint32_t stride) const
{
    // The vertices are scanned only when lighting is off, as the first test settles the answer
    // otherwise.
    return state_.renderState(RenderState::Lighting) == 0 && all_white(vertices, count, stride);
}

// Makes the program for the current state current and brings its uniforms up to date; null when it
// cannot be built, and callers then drop the draw. Uniforms belong to a program and not to the
// context, so each program notes the version of the values it last got. With the matrices at
// version 7 and a program at 5, switching to it uploads them and notes 7; a program already at 7
// gets nothing.
GlProgram* GlDevice::useProgram(bool instanced, bool whiteDiffuse)
{
    GlProgram* p = programFor(program_key(state_, state_.textures[0] != nullptr, instanced, whiteDiffuse));
    if (p == nullptr) return nullptr;
    if (p != currentProgram_) {
        // Must come before the uploads below, as glUniform calls write to the program in use.
        glUseProgram(p->id);
        currentProgram_ = p;
    }
    // The product and its normal matrix are computed once per change, however many programs take
    // them. flushBatch sets a program's version to 0 to force a new upload, which works because
    // this counter has moved past 0.
    if (transformsDirty_) {
        worldView_ = state_.transform(TransformKind::World).multiply(state_.transform(TransformKind::View));
        normal_matrix(worldView_, normalMatrix_);
        ++transformsVersion_;
        transformsDirty_ = false;
    }
    if (lightingDirty_) {
        // Light 0 travels along +z in the world; towards it is -z, in camera space.
        const Matrix4& view = state_.transform(TransformKind::View);
        // Elements 8 to 10 are where the view takes the world's +z axis; an unrotated view gives
        // (0, 0, -1) here. A zero vector is left alone, as normalizing it would divide by zero.
        Vector3 toLight = Vector3(-view.m[8], -view.m[9], -view.m[10]);
        if (toLight.length() > 0) toLight = toLight.normalized();
        toLight_[0] = toLight.x;
        toLight_[1] = toLight.y;
        toLight_[2] = toLight.z;
        ++lightVersion_;
        lightingDirty_ = false;
    }
    if (p->transformsVersion != transformsVersion_) {
        glUniformMatrix4fv(p->worldView, 1, GL_FALSE, worldView_.m);
        glUniformMatrix4fv(p->projection, 1, GL_FALSE, state_.transform(TransformKind::Projection).m);
        glUniformMatrix3fv(p->normalMatrix, 1, GL_FALSE, normalMatrix_);
        p->transformsVersion = transformsVersion_;
    }
    if (p->lightVersion != lightVersion_) {
        glUniform3fv(p->toLight, 1, toLight_);
        p->lightVersion = lightVersion_;
    }
    if (p->textureMatrixVersion != textureMatrixVersion_) {
        glUniformMatrix4fv(p->textureMatrix, 1, GL_FALSE, state_.transform(TransformKind::Texture0).m);
        p->textureMatrixVersion = textureMatrixVersion_;
    }
    if (p->factorVersion != factorVersion_) {
        set_colour_uniform(p->factor, state_.renderState(RenderState::TextureFactor));
        p->factorVersion = factorVersion_;
    }
    return p;
}

void GlDevice::uploadVertices(const ModelVertex* vertices, uint32_t vertexCount, uint32_t stride)
{
    // Needs vertexArray_ and vertexBuffer_ bound, as init and flushBatch leave them. glBufferData
    // replaces the whole store, so earlier draws keep the vertices they were given. The pointers
    // are set each time because the stride may be larger than a ModelVertex.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertices, GL_STREAM_DRAW);
    point_vertex_attributes(static_cast<GLsizei>(stride));
}

// Draws without collecting. No batch may be waiting, or the order of draws would change: joinBatch
// has flushed it before refusing a draw, and after a clear there is none. The magnification test
// reads a plain ModelVertex array, so a wider stride goes without it.
void GlDevice::drawNow(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices, uint32_t stride)
{
    const uint32_t count = vertices_of(type, primitiveCount);
    if (useProgram(false, unlitWhite(vertices, count, stride)) == nullptr) return;
    // useProgram has brought worldView_ up to date with the state.
    chooseSampler(stride == sizeof(ModelVertex) && magnifiedEverywhere(worldView_, type, primitiveCount, vertices));
    uploadVertices(vertices, count, stride);
    // Tells endScene that there is work to flush.
    drawnSinceFlush_ = true;
    draw_in_parts(type, count, [type](uint32_t first, uint32_t part) {
        glDrawArrays(primitive_mode(type), static_cast<GLint>(first), static_cast<GLsizei>(part));
    });
}

void GlDevice::drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices,
                               uint32_t stride)
{
    const uint32_t count = vertices_of(type, primitiveCount);
    if (vertices == nullptr || count == 0 || stride < sizeof(ModelVertex)) return;
    use();
    // True means the draw is done, by copying the kept picture or by drawing. False means the
    // clear has been carried out and the draw still has to be made, so it goes on to the batch.
    if (clearPending_ && drawFirstAfterClear(type, primitiveCount, vertices, stride)) return;
    // Small draws with the plain stride end here and reach GL only at the next flush.
    if (joinBatch(type, primitiveCount, vertices, stride)) return;
    drawNow(type, primitiveCount, vertices, stride);
}

void GlDevice::drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t vertexCount,
                                      uint32_t primitiveCount, const uint32_t* indices,
                                      const ModelVertex* vertices, uint32_t stride)
{
    const uint32_t count = vertices_of(type, primitiveCount);
    if (indices == nullptr || count == 0 || vertices == nullptr || vertexCount == 0 || stride < sizeof(ModelVertex))
        return;
    // Only the vertices the caller named are uploaded; an index outside
    // them would read past the upload, so such a draw is dropped.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] < minVertexIndex || indices[i] - minVertexIndex >= vertexCount) return;
    use();
    // Indexed draws are not collected, so everything issued earlier must reach the picture first.
    flushBatch();
    resolveClear();
    // Stepped in bytes, as the stride may exceed the record: first vertex 100 at stride 44 starts
    // at byte 4400.
    const auto* first = reinterpret_cast<const ModelVertex*>(reinterpret_cast<const uint8_t*>(vertices) +
                                                              static_cast<size_t>(minVertexIndex) * stride);
    if (useProgram(false, unlitWhite(first, vertexCount, stride)) == nullptr) return;
    // The indexed path makes no magnification test and takes the ordinary sampler.
    chooseSampler(false);
    uploadVertices(first, vertexCount, stride);
    // Without a base vertex the indices are made to count from the first
    // vertex uploaded.
    std::vector<uint32_t> shifted;
    const uint32_t* uploaded = indices;
    // The upload begins at minVertexIndex, so GL subtracts it from each index: with a minimum of
    // 100, index 100 reads uploaded vertex 0 and index 130 reads vertex 30.
    GLint baseVertex = -static_cast<GLint>(minVertexIndex);
    if (!kHasBaseVertex) {
        shifted.assign(indices, indices + count);
        for (uint32_t& index : shifted) index -= minVertexIndex;
        uploaded = shifted.data();
        baseVertex = 0;
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * sizeof(uint32_t), uploaded,
                 GL_STREAM_DRAW);
    drawnSinceFlush_ = true;
    draw_in_parts(type, count, [type, baseVertex](uint32_t first, uint32_t part) {
        // The offset into the index buffer is in bytes: a second part starting at index 12288
        // begins at byte 49152.
        draw_indexed(primitive_mode(type), static_cast<GLsizei>(part), at_offset(size_t{first} * sizeof(uint32_t)),
                     baseVertex);
    });
}

std::vector<uint8_t> read_picture(RenderDevice& device)
{
    // The cast gives null for a device of another kind, and the picture is then empty.
    auto* gl = dynamic_cast<GlDevice*>(&device);
    if (gl == nullptr) return {};
    return gl->readPixels();
}
