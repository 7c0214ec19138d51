#include "platform/window.h"

#include <SDL.h>

#include <cstdint>

#include "demo/demo_state.h"
#include "platform/desktop/rasterizer_threads.h"
#include "platform/desktop/x11_display.h"
#include "platform/desktop/x11_window.h"
#include "platform/letterbox.h"
#include "render/default_state.h"
#include "render/opengl/gl_api.h"
#include "render/opengl/gl_device.h"

namespace {

// The drawable's size in pixels as the window system has it now. On X11 the
// server is asked, since SDL's own figure is the size it last asked for.
void drawable_size(SDL_Window* window, int32_t& width, int32_t& height)
{
    if (x11_window_size(window, width, height)) return;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    width = w, height = h;
}

// A context of the window's share group for another thread, current there
// on the same window (it draws nothing into it).
class WindowWorker : public GlWorkerContext {
public:
    WindowWorker(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~WindowWorker() override { SDL_GL_DeleteContext(context_); }
    bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void release() override { SDL_GL_MakeCurrent(window_, nullptr); }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// The OpenGL context of the demo's window. Presenting scales the device's
// back buffer into the largest rectangle of its proportions that fits the
// drawable (the whole client area in a window, a bordered one on a wider
// full screen), black around it. The drawable is measured for every frame,
// so a window that is resized, moved or refused its full screen is drawn
// right from the next frame on.
class WindowSurface : public GlSurface {
public:
    WindowSurface(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~WindowSurface() override { SDL_GL_DeleteContext(context_); }

    void makeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }

    std::unique_ptr<GlWorkerContext> makeWorkerContext() override
    {
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        SDL_GLContext shared = SDL_GL_CreateContext(window_);  // current now
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        SDL_GL_MakeCurrent(window_, context_);
        if (shared == nullptr) return nullptr;
        return std::make_unique<WindowWorker>(window_, shared);
    }

    void show(uint32_t framebuffer, int32_t width, int32_t height) override
    {
        int32_t drawableWidth = 0, drawableHeight = 0;
        drawable_size(window_, drawableWidth, drawableHeight);
        const PictureRect r = fit_picture(drawableWidth, drawableHeight, width, height);
        const int32_t bottom = drawableHeight - r.y - r.height;  // GL counts rows from the bottom

        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The back buffer keeps its top row at y = 0: turn it over.
        const GLenum filter = (r.width == width && r.height == height) ? GL_NEAREST : GL_LINEAR;
        glBlitFramebuffer(0, 0, width, height, r.x, bottom + r.height, r.x + r.width, bottom, GL_COLOR_BUFFER_BIT,
                          filter);
        SDL_GL_SwapWindow(window_);
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// How long a window manager that says it does full screen gets to do it.
constexpr Uint32 kManagerGraceMs = 1500;

bool covers(SDL_Window* window, const SDL_Rect& screen)
{
    ScreenRect r;
    return x11_window_rect(window, r) && r.x == screen.x && r.y == screen.y && r.width == screen.w &&
           r.height == screen.h;
}

// Full screen on the display the window is on. The window was made with the
// full-screen flag, which asks the window manager; on X11 that request may go
// unanswered (no manager, or one that refuses), and then the window takes the
// screen itself: borderless, at the display's position and size.
void take_screen(SDL_Window* window)
{
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) return;
    ScreenRect now;
    if (!x11_window_rect(window, now)) return;  // elsewhere the system carries out the request itself
    if (x11_manager_does_full_screen(window)) {
        const Uint32 start = SDL_GetTicks();
        while (!covers(window, screen) && SDL_GetTicks() - start < kManagerGraceMs) SDL_Delay(10);
    }
    if (covers(window, screen)) return;
    SDL_SetWindowFullscreen(window, 0);  // the window was made borderless
    SDL_SetWindowPosition(window, screen.x, screen.y);
    SDL_SetWindowSize(window, screen.w, screen.h);
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
}

// SDL's video on a display someone sees, never its offscreen fallback.
bool init_video()
{
    return retry_on_display([] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        if (video_driver_shows_picture()) return true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    });
}

void undo(SDL_Window* window)
{
    SDL_ShowCursor(SDL_ENABLE);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int create_window_and_device(DemoState& demo, bool windowed, int32_t width, int32_t height, int32_t colourDepth,
                             const WindowSettings& settings)
{
    demo.width = width;
    demo.height = height;
    if (settings.scale < 1 || width > INT32_MAX / settings.scale || height > INT32_MAX / settings.scale) return 0;
    width *= settings.scale;
    height *= settings.scale;
    if (width <= 0 || height <= 0) return 0;
    choose_rasterizer_threads();  // before SDL loads the GL driver
    if (!init_video()) return 0;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const bool trueColour = colourDepth == 32;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, trueColour ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, trueColour ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, trueColour ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    // Depth lives with the device's own back buffer, not the window's.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // A box of the requested client size centred on the first display.
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_DisplayMode desktop;
    SDL_Rect bounds;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && SDL_GetDisplayBounds(0, &bounds) == 0) {
        x = bounds.x + (desktop.w - width) / 2;
        y = bounds.y + (desktop.h - height) / 2;
    }
    // Full screen covers the desktop as it is: no mode switch.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
    if (!windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    SDL_Window* window = SDL_CreateWindow("qel", x, y, width, height, flags);
    if (window == nullptr) {
        undo(nullptr);
        return 0;
    }
    if (!windowed) {
        take_screen(window);
        SDL_ShowCursor(SDL_DISABLE);
    }
    SDL_RaiseWindow(window);

    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        undo(window);
        return 0;
    }
    // Wait for the vertical blank where the driver lets us, unless asked not to.
    if (!settings.vsync || SDL_GL_SetSwapInterval(1) != 0) SDL_GL_SetSwapInterval(0);

    std::unique_ptr<GlDevice> device =
        GlDevice::create(std::make_unique<WindowSurface>(window, context), width, height);
    if (!device) {
        undo(window);
        return 0;
    }
    set_default_device_state(*device);
    // A black picture while the demo loads; showing it also sets up the way
    // to the window, which would otherwise hold up the first frame.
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
