/*
 * Plays a video clip as a textured quad, decoding frames on demand by phase instead of by elapsed
 * time. Opening and replacing both end in adopt_video_frames, which rebuilds the shared state
 * (decoder, size, row padding, texture, quad) and sets video_status to 0 last. draw_video reads
 * that status: when it is 0, the phase picks a frame, whose bitmap is expanded into the texture
 * before the quad is drawn; otherwise the quad uses whatever texture is already bound.
 */
#include "effects/video.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "effects/screen_space.h"
#include "effects/video_frames.h"
#include "demo/demo_state.h"

int32_t video_status = 1;
Texture* video_texture = nullptr;

namespace {

// Bitmaps are stored bottom row first and copied in that order, so v0 is 1 at y = -1, the top of
// the screen, to turn the picture upright.
constexpr ModelVertex kStoredQuad[4] = {
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1.0f, 1.0f},
};

VideoFrames* g_frames = nullptr;
VideoStreamInfo g_info;
int32_t g_rowPadding = 0;
std::string g_openProblem;

}  // namespace

ModelVertex video_quad[4] = {kStoredQuad[0], kStoredQuad[1], kStoredQuad[2], kStoredQuad[3]};

// With 100 frames, phase 2.75 gives 75 and phase -0.25 gives -25. video_frames_get answers a
// negative position with null, so draw_video then draws nothing.
int32_t video_frame_for_phase(double s, int32_t frameCount)
{
    return truncate_to_int32(std::fmod(s, 1.0) * frameCount);
}

// The texel words are assembled in registers and stored little-endian.
static_assert(std::endian::native == std::endian::little);

void copy_video_frame(const uint8_t* bitmap, int32_t width, int32_t height, int32_t rowPadding,
                      const LockedRect& locked)
{
    const uint8_t* source = bitmap + kBitmapHeaderBytes;
    const size_t sourceStride = static_cast<size_t>(3 * width + rowPadding);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* from = source + sourceStride * r;
        uint8_t* to = locked.bits + static_cast<ptrdiff_t>(locked.pitch) * r;
        // Four pixels (12 bytes) at a time into four whole texels: B, G, R
        // and 0xFF in memory order.
        int32_t c = 0;
        for (; c + 4 <= width; c += 4) {
            uint32_t w[3];
            std::memcpy(w, from + 3 * c, 12);
            // The 12 bytes load as B0 G0 R0 B1, G1 R1 B2 G2, R2 B3 G3 R3. Texel 1 takes B1 from
            // the top of w[0] and G1 R1 from w[1]; the stray neighbour byte in the top position is
            // overwritten by the OR with 0xFF.
            const uint32_t texels[4] = {w[0] | 0xFF000000u, w[0] >> 24 | w[1] << 8 | 0xFF000000u,
                                        w[1] >> 16 | w[2] << 16 | 0xFF000000u, w[2] >> 8 | 0xFF000000u};
            std::memcpy(to + 4 * c, texels, 16);
        }
        // The last zero to three pixels go singly, since a 12-byte read could run past the row.
        for (; c < width; ++c) {
            const uint32_t texel = uint32_t{from[3 * c]} | uint32_t{from[3 * c + 1]} << 8 |
                                   uint32_t{from[3 * c + 2]} << 16 | 0xFF000000u;
            std::memcpy(to + 4 * c, &texel, 4);
        }
    }
}

namespace {

// Makes frames the open video (none when null): the texture, the row
// padding and the quad's texture pairs follow its size.
void adopt_video_frames(DemoState& demo, VideoFrames* frames)
{
    // This sets video_status to 1, so either early return below leaves the video unavailable.
    close_video();
    std::memcpy(video_quad, kStoredQuad, sizeof video_quad);
    video_texture = nullptr;

    g_frames = frames;
    if (!g_frames) return;
    g_info = video_frames_info(g_frames);

    RenderDevice& device = *demo.device;
    video_texture = device.createTexture(512, 512);
    if (!video_texture) return;
    LockedRect locked;
    if (device.lockRect(video_texture, &locked)) {
        std::memset(locked.bits, 0, static_cast<size_t>(locked.pitch) * 512);
        device.unlockRect(video_texture);
    }

    g_rowPadding = bitmap_row_padding(g_info.width);
    // 0.001953125 is 1/512: a 320 × 240 clip gets u = 0.625 and v = 0.46875.
    const float u = static_cast<float>(g_info.width) * 0.001953125f;
    const float v = static_cast<float>(g_info.height) * 0.001953125f;
    video_quad[1].u0 = u;
    video_quad[3].u0 = u;
    video_quad[0].v0 = v;
    video_quad[1].v0 = v;
    video_status = 0;
}

}  // namespace

void open_video_file(DemoState& demo, const char* path)
{
    g_openProblem.clear();
    adopt_video_frames(demo, video_frames_open(path, &g_openProblem));
}

const std::string& video_open_problem()
{
    return g_openProblem;
}

std::string video_rows_problem(const DemoState& demo)
{
    const bool videoRows = std::any_of(demo.effects.begin(), demo.effects.end(),
                                       [](const EffectEntry& row) { return row.kind == KindVideo; });
    if (!videoRows || video_status == 0) return {};
    // The file opened, but the device made no texture for its frames.
    const std::string why = g_openProblem.empty() ? "no texture could be made for it" : g_openProblem;
    return "could not be opened (" + why + "); video rows show their script texture instead";
}

bool replace_video_file(DemoState& demo, const char* path)
{
    VideoFrames* frames = video_frames_open(path);
    if (!frames) return false;
    // Release comes first because adopt_video_frames overwrites the pointer without releasing the
    // texture.
    if (video_texture) demo.device->releaseTexture(video_texture);
    adopt_video_frames(demo, frames);
    return true;
}

VideoStreamInfo open_video_info()
{
    // g_info keeps its old values after close_video, hence the status test.
    return video_status == 0 ? g_info : VideoStreamInfo{};
}

void open_video(DemoState& demo)
{
    open_video_file(demo, "video.avi");
}

void close_video()
{
    video_frames_close(g_frames);
    g_frames = nullptr;
    video_status = 1;
}

void draw_video(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                int32_t)
{
    RenderDevice& device = *demo.device;
    if (video_status == 0) {
        if (!demo.warmingUp) {
            const double s = static_cast<double>(floatParam * progress) + intParam;
            const uint8_t* frame = video_frames_get(g_frames, video_frame_for_phase(s, g_info.frameCount));
            // Leaving here, before any device state changes, means there is nothing to restore.
            if (!frame) return;
            LockedRect locked;
            // A texture that cannot be locked keeps its last frame.
            if (device.lockRect(video_texture, &locked)) {
                copy_video_frame(frame, g_info.width, g_info.height, g_rowPadding, locked);
                device.unlockRect(video_texture);
            }
        }
        device.setTexture(0, video_texture);
    }

    device.setTransform(TransformKind::Projection, pixel_projection());
    device.setTransform(TransformKind::View, Matrix4::identity());
    Matrix4 world;
    world.setIdentity();
    // Maps the quad's -1 to 1 onto 0 to 640 and 0 to 480, at depth 1.
    world.translate({320.0f, 240.0f, 1.0f});
    world.scale({320.0f, 240.0f, 1.0f});
    device.setTransform(TransformKind::World, world);
    // Copied texels have alpha 0xFF and the texture factor is white, so a video frame fully covers
    // what lies beneath.
    set_overlay_states(device, BlendInvSrcAlpha);
    set_texture_alpha_states(device);
    draw_quad_scene(device, video_quad);
    restore_overlay_states(device);
}
