#include "platform/desktop/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct XHandles {
    Display* display = nullptr;
    Window window = 0;
};

bool x11_handles(SDL_Window* window, XHandles& handles)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    handles.display = info.info.x11.display;
    handles.window = info.info.x11.window;
    return handles.display != nullptr && handles.window != 0;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

// The 32-bit items of a window property of the given type; empty when the
// property is missing or the window has gone. Errors are swallowed: the
// window named by another client's property may no longer exist.
template <typename Use>
void read_property(Display* display, Window window, const char* name, Atom type, Use use)
{
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_error);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                                          &actualType, &format, &count, &after, &data);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (status == Success && data != nullptr && actualType == type && format == 32)
        use(reinterpret_cast<const long*>(data), count);  // Xlib hands 32-bit items out as longs
    if (data != nullptr) XFree(data);
}

// The window the running manager announces itself with, or 0. The root's
// property may outlive a manager that has gone, so the window must repeat it.
Window manager_window(Display* display, Window root)
{
    Window announced = 0;
    read_property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [&](const long* items, unsigned long n) {
        if (n > 0) announced = static_cast<Window>(items[0]);
    });
    if (announced == 0) return 0;
    Window repeated = 0;
    read_property(display, announced, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [&](const long* items, unsigned long n) {
        if (n > 0) repeated = static_cast<Window>(items[0]);
    });
    return repeated == announced ? announced : 0;
}

}  // namespace

bool x11_window_size(SDL_Window* window, int32_t& width, int32_t& height)
{
    XHandles x;
    if (!x11_handles(window, x)) return false;
    Window root = 0;
    int parentX = 0, parentY = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(x.display, x.window, &root, &parentX, &parentY, &w, &h, &border, &depth)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool x11_window_rect(SDL_Window* window, ScreenRect& rect)
{
    XHandles x;
    if (!x11_handles(window, x) || !x11_window_size(window, rect.width, rect.height)) return false;
    Window child = 0;
    return XTranslateCoordinates(x.display, x.window, DefaultRootWindow(x.display), 0, 0, &rect.x, &rect.y, &child);
}

bool x11_manager_does_full_screen(SDL_Window* window)
{
    XHandles x;
    if (!x11_handles(window, x)) return false;
    const Window root = DefaultRootWindow(x.display);
    if (manager_window(x.display, root) == 0) return false;
    const Atom fullScreen = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
    bool found = false;
    read_property(x.display, root, "_NET_SUPPORTED", XA_ATOM, [&](const long* items, unsigned long n) {
        for (unsigned long i = 0; i < n; ++i) found = found || static_cast<Atom>(items[i]) == fullScreen;
    });
    return found;
}
