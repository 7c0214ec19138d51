// The demo's picture in a browser: SDL's canvas with a WebGL 2 context. The
// page sizes the canvas on screen (full screen and its 4:3 letterbox
// included); the program only draws into it.

#include "platform/window.h"
#include "platform/web/canvas_pacing.h"

#include <SDL.h>

#include <memory>

#include "demo/demo_state.h"
#include "render/default_state.h"
#include "render/opengl/gl_api.h"
#include "render/opengl/gl_device.h"

namespace {

// The fence after the last frame shown, until that frame is known to be
// drawn (canvas_pacing.h).
GLsync g_lastFrameFence = nullptr;

void forget_last_frame()
{
    if (g_lastFrameFence != nullptr) glDeleteSync(g_lastFrameFence);
    g_lastFrameFence = nullptr;
}

// Presenting copies the device's back buffer, top row first, onto the
// canvas, which has the back buffer's size.
class CanvasSurface : public GlSurface {
public:
    CanvasSurface(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~CanvasSurface() override
    {
        forget_last_frame();
        SDL_GL_DeleteContext(context_);
    }

    void makeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }

    void show(uint32_t framebuffer, int32_t width, int32_t height) override
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window_);
        forget_last_frame();
        g_lastFrameFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

void undo(SDL_Window* window)
{
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

void wait_for_last_frame_drawn()
{
    if (g_lastFrameFence == nullptr) return;
    // Zero is the only wait WebGL takes on a fence, and a browser answers
    // with what it knew at the end of the last task. While the frame is
    // not known to be drawn, reading a pixel back waits for it: the pixel
    // is only known once every command before it has run (a browser's
    // finish does not wait).
    if (glClientWaitSync(g_lastFrameFence, 0, 0) == GL_TIMEOUT_EXPIRED) {
        uint8_t pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    forget_last_frame();
}

int create_window_and_device(DemoState& demo, bool /*windowed: the page has taken the screen*/, int32_t width,
                             int32_t height, int32_t /*colourDepth*/, const WindowSettings& settings)
{
    demo.width = width;
    demo.height = height;
    if (settings.scale < 1 || width > INT32_MAX / settings.scale || height > INT32_MAX / settings.scale) return 0;
    width *= settings.scale;
    height *= settings.scale;
    if (width <= 0 || height <= 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;

    // WebGL 2 is OpenGL ES 3.0; no alpha, depth or antialiasing on the
    // canvas itself: the device draws into its own back buffer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);

    SDL_Window* window = SDL_CreateWindow("qel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        undo(nullptr);
        return 0;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        undo(window);
        return 0;
    }
    std::unique_ptr<GlDevice> device =
        GlDevice::create(std::make_unique<CanvasSurface>(window, context), width, height);
    if (!device) {
        undo(window);
        return 0;
    }
    set_default_device_state(*device);
    device->clear(0, 1.0f);
    device->present();
    demo.window = window;
    demo.device = device.release();
    return 1;
}

void release_device(DemoState& demo)
{
    delete demo.device;
    demo.device = nullptr;
    if (demo.window != nullptr) {
        undo(demo.window);
        demo.window = nullptr;
    }
}
