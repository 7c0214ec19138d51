// Opens the demo's window (or full screen) on the display there is, draws a
// textured quad through the render device, presents it and reads the
// window back to see that the picture arrived, letterboxed where the screen
// is wider than 4:3. Prints what it finds; exit code 0 when all is as it
// should be, 1 otherwise.
//
//   qel-window-check [--fullscreen]

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/demo_state.h"
#include "math/matrix4.h"
#include "platform/desktop/x11_window.h"
#include "platform/letterbox.h"
#include "platform/window.h"
#include "render/device.h"

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// What the X server shows of the window. Xlib comes from the copy that SDL
// has loaded, so the check needs no link of its own against it.
class XWindowReader {
public:
    explicit XWindowReader(SDL_Window* window)
    {
        SDL_VERSION(&info_.version);
        void* x11 = SDL_LoadObject("libX11.so.6");
        if (x11 == nullptr || !SDL_GetWindowWMInfo(window, &info_) || info_.subsystem != SDL_SYSWM_X11) return;
        getImage_ = reinterpret_cast<GetImage>(SDL_LoadFunction(x11, "XGetImage"));
    }

    // x and y from the window's top left, inside the window.
    bool pixel(int x, int y, uint8_t rgb[3]) const
    {
        if (getImage_ == nullptr) return false;
        XImage* image = getImage_(info_.info.x11.display, info_.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const unsigned long value = XGetPixel(image, 0, 0);
        rgb[0] = static_cast<uint8_t>((value & image->red_mask) * 255 / image->red_mask);
        rgb[1] = static_cast<uint8_t>((value & image->green_mask) * 255 / image->green_mask);
        rgb[2] = static_cast<uint8_t>((value & image->blue_mask) * 255 / image->blue_mask);
        XDestroyImage(image);
        return true;
    }

private:
    using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    SDL_SysWMinfo info_;
    GetImage getImage_ = nullptr;
};

bool near(const uint8_t rgb[3], int r, int g, int b)
{
    return std::abs(rgb[0] - r) <= 3 && std::abs(rgb[1] - g) <= 3 && std::abs(rgb[2] - b) <= 3;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool fullScreen = argc > 1 && std::strcmp(argv[1], "--fullscreen") == 0;
    DemoState demo;
    if (!create_window_and_device(demo, !fullScreen, 640, 480, 32)) {
        std::printf("FAILED: no window and device\n");
        return 1;
    }
    RenderDevice& device = *demo.device;

    SDL_DisplayMode desktop;
    SDL_GetDesktopDisplayMode(0, &desktop);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(demo.window, &x, &y);
    SDL_GetWindowSize(demo.window, &w, &h);
    std::printf("desktop %d x %d, window at (%d, %d), %d x %d\n", desktop.w, desktop.h, x, y, w, h);
    check(std::strcmp(SDL_GetWindowTitle(demo.window), "qel") == 0, "title is \"qel\"");
    check((SDL_GetWindowFlags(demo.window) & SDL_WINDOW_RESIZABLE) == 0, "not resizable");
    if (fullScreen) {
        check(w == desktop.w && h == desktop.h, "full screen covers the desktop");
        check(SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE, "cursor hidden");
    } else {
        check(w == 640 && h == 480, "client area 640 x 480");
        check(x == (desktop.w - 640) / 2 && y == (desktop.h - 480) / 2, "client area centred");
    }

    // Quarters red, green (top), blue, white (bottom): a dynamic texture on a full quad.
    Texture* texture = device.createTexture(2, 2);
    LockedRect locked;
    check(texture != nullptr && device.lockRect(texture, &locked), "dynamic texture locks");
    if (texture == nullptr) return 1;
    const uint8_t texels[2][8] = {{0, 0, 255, 0, 0, 255, 0, 0}, {255, 0, 0, 0, 255, 255, 255, 0}};  // B, G, R, X
    std::memcpy(locked.bits, texels[0], 8);
    std::memcpy(locked.bits + locked.pitch, texels[1], 8);
    device.unlockRect(texture);
    device.setSamplerState(0, SamplerState::MagFilter, FilterPoint);

    Matrix4 pixels;
    pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
    device.setTransform(TransformKind::Projection, pixels);
    const ModelVertex quad[4] = {{0, 0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                 {640, 0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},
                                 {0, 480, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 1, 0, 0},
                                 {640, 480, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0}};
    const XWindowReader reader(demo.window);
    int32_t xw = 0, xh = 0;
    check(x11_window_size(demo.window, xw, xh), "X window readable");
    if (fullScreen) check(xw == desktop.w && xh == desktop.h, "the X window covers the screen");
    // A few frames, with time for the X server to map and size the window.
    for (int frame = 0; frame < 10; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_Delay(20);
        device.clear(0xFF0000FF, 1.0f);
        device.setTexture(0, texture);
        device.beginScene();
        device.setFVF(kModelVertexFormat);
        device.drawPrimitiveUP(TriangleStrip, 2, quad, kModelVertexStride);
        device.endScene();
        device.present();
    }

    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(demo.window, &dw, &dh);
    const PictureRect picture = fit_picture(dw, dh, 640, 480);
    std::printf("drawable %d x %d, picture %d x %d at (%d, %d)\n", dw, dh, picture.width, picture.height, picture.x,
                picture.y);
    check(x11_window_size(demo.window, xw, xh) && xw == dw && xh == dh, "X window as large as the drawable");
    if (xw == dw && xh == dh) {
        // Probes of the shown picture, and of the borders beside it.
        struct Probe {
            int x, y, r, g, b;
            const char* what;
            bool border = false;
        };
        const int left = picture.x + picture.width / 4, right = picture.x + picture.width * 3 / 4;
        const int top = picture.y + picture.height / 4, bottom = picture.y + picture.height * 3 / 4;
        const int middle = picture.y + picture.height / 2;
        const Probe probes[] = {
            {left, top, 255, 0, 0, "top left of the picture red"},
            {right, top, 0, 255, 0, "top right of the picture green"},
            {left, bottom, 0, 0, 255, "bottom left of the picture blue"},
            {right, bottom, 255, 255, 255, "bottom right of the picture white"},
            {picture.x / 2, middle, 0, 0, 0, "border left of the picture black", true},
            {dw - 1 - picture.x / 2, middle, 0, 0, 0, "border right of the picture black", true}};
        for (const Probe& p : probes) {
            if (p.border && picture.x == 0) continue;  // the picture fills the width
            uint8_t rgb[3] = {0, 0, 0};
            const bool read = reader.pixel(p.x, p.y, rgb);
            std::printf("pixel (%d, %d): %d %d %d\n", p.x, p.y, rgb[0], rgb[1], rgb[2]);
            check(read && near(rgb, p.r, p.g, p.b), p.what);
        }
    }

    device.setTexture(0, nullptr);
    device.releaseTexture(texture);
    release_device(demo);
    check(demo.device == nullptr && demo.window == nullptr, "released");
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
