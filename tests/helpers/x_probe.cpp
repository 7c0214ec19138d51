// x-probe: looks at and pokes the windows of an X display the way a viewer
// would, for the end-to-end tests.
//   x-probe windows          one line per mapped top-level window (the
//                            client inside a window manager's frame):
//                            ID X Y WIDTH HEIGHT TITLE, X Y on the screen
//   x-probe buttons ID       the centres of the push buttons drawn in a
//                            message box window, left to right: X Y per line
//   x-probe close ID         asks the window to close, as a window manager's
//                            close button does (WM_DELETE_WINDOW)
//   x-probe colour ID X Y... the colours of pixels of a window, as RRGGBB,
//                            one line per point
//   x-probe bounds ID        the rectangle around a window's pixels that are
//                            not black: X Y WIDTH HEIGHT, or "none"
//   x-probe wait PID TITLE KIND [BUTTONS]
//                            waits while process PID lives (up to
//                            QEL_E2E_PATIENCE s, default 180) for
//                            a window of that title: KIND "demo" (640 x 480),
//                            "large" (at least 640 x 480) or "box" (another
//                            size, showing BUTTONS buttons); prints its ID,
//                            then for a box the button centres, X Y per line
//   x-probe refusing-wm      runs a window manager that grants every map and
//                            placement but never carries out full screen
// ID may be "root": the whole screen as shown.
#include <X11/Xatom.h>
#include <signal.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string window_title(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// The first viewable window at or below `window` that has a title: the
// window itself without a window manager, the client inside the frame the
// manager put around it otherwise.
Window titled_window(Display* display, Window window, std::string& title)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
    title = window_title(display, window);
    if (!title.empty()) return window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = count; i-- > 0 && found == 0;) found = titled_window(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

struct ShownWindow {
    Window id;
    int x, y, width, height;
    std::string title;
};

std::vector<ShownWindow> shown_windows(Display* display)
{
    std::vector<ShownWindow> shown;
    const Window root = DefaultRootWindow(display);
    Window ignored = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &ignored, &ignored, &children, &count)) return shown;
    for (unsigned int i = 0; i < count; ++i) {
        std::string title;
        const Window window = titled_window(display, children[i], title);
        XWindowAttributes attributes;
        int x = 0, y = 0;
        if (window == 0 || !XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &ignored))
            continue;
        shown.push_back({window, x, y, attributes.width, attributes.height, title});
    }
    if (children) XFree(children);
    return shown;
}

int list_windows(Display* display)
{
    for (const ShownWindow& w : shown_windows(display))
        std::printf("0x%lx %d %d %d %d %s\n", w.id, w.x, w.y, w.width, w.height, w.title.c_str());
    return 0;
}

struct Picture {
    XImage* image = nullptr;
    int width = 0, height = 0;
    unsigned long at(int x, int y) const { return XGetPixel(image, x, y) & 0xFFFFFF; }
};

bool grab(Display* display, Window window, Picture& picture)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    return picture.image != nullptr;
}

// A button is a filled, outlined rectangle: long horizontal runs of one
// colour other than the box's background (its top-left pixel). Runs that
// overlap horizontally belong to the same button; the text above the buttons
// makes only short runs.
struct Point {
    int x, y;
};

std::vector<Point> find_buttons(Display* display, Window window)
{
    Picture picture;
    if (!grab(display, window, picture)) return {};
    const unsigned long background = picture.at(0, 0);
    constexpr int kMinRun = 24;
    struct Box {
        int left, right, top, bottom;
    };
    std::vector<Box> boxes;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width;) {
            const unsigned long colour = picture.at(x, y);
            int end = x;
            while (end < picture.width && picture.at(end, y) == colour) ++end;
            if (colour != background && end - x >= kMinRun) {
                Box run{x, end - 1, y, y};
                bool merged = false;
                for (Box& box : boxes) {
                    if (run.left <= box.right && run.right >= box.left && y <= box.bottom + 2) {
                        box = {std::min(box.left, run.left), std::max(box.right, run.right), box.top, y};
                        merged = true;
                        break;
                    }
                }
                if (!merged) boxes.push_back(run);
            }
            x = end;
        }
    }
    XDestroyImage(picture.image);
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    std::vector<Point> centres;
    for (const Box& box : boxes) {
        if (box.bottom - box.top < 8) continue;  // a line, not a button
        centres.push_back({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    }
    return centres;
}

int list_buttons(Display* display, Window window)
{
    const std::vector<Point> centres = find_buttons(display, window);
    for (const Point& c : centres) std::printf("%d %d\n", c.x, c.y);
    return centres.empty() ? 1 : 0;
}

// Waits, on one connection, for a window of that title while process pid
// lives, up to QEL_E2E_PATIENCE seconds (180 when unset: a busy machine can
// be slow, and the wait ends as soon as the window comes): kind "demo"
// (640 x 480), "large" (at least 640 x 480) or "box" (anything else,
// showing `buttons` buttons). Prints its id, and for a box the button
// centres. Polling from one process spares the X server the stream of
// short connections that a loop of probes would open.
int wait_for_window(Display* display, pid_t pid, const std::string& title, const std::string& kind, size_t buttons)
{
    const char* patience = std::getenv("QEL_E2E_PATIENCE");
    const int seconds = patience && std::atoi(patience) > 0 ? std::atoi(patience) : 180;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline && kill(pid, 0) == 0) {
        for (const ShownWindow& w : shown_windows(display)) {
            const bool demoSize = w.width == 640 && w.height == 480;
            if (w.title != title) continue;
            if ((kind == "demo" && demoSize) || (kind == "large" && w.width >= 640 && w.height >= 480)) {
                std::printf("0x%lx\n", w.id);
                return 0;
            }
            if (kind != "box" || demoSize) continue;
            const std::vector<Point> centres = find_buttons(display, w.id);
            if (centres.size() != buttons) continue;
            std::printf("0x%lx\n", w.id);
            for (const Point& c : centres) std::printf("%d %d\n", c.x, c.y);
            return 0;
        }
        usleep(100000);
    }
    return 1;
}

int close_window(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

// One line RRGGBB per point X Y given.
int pixel_colours(Display* display, Window window, int pointCount, char** points)
{
    Picture picture;
    if (!grab(display, window, picture)) return 1;
    int result = 0;
    for (int i = 0; i + 1 < pointCount; i += 2) {
        const int x = std::atoi(points[i]), y = std::atoi(points[i + 1]);
        if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
            std::printf("outside\n");
            result = 1;
        } else {
            std::printf("%06lx\n", picture.at(x, y));
        }
    }
    XDestroyImage(picture.image);
    return result;
}

// The smallest rectangle holding every pixel that is not black: X Y WIDTH
// HEIGHT, or "none".
int lit_bounds(Display* display, Window window)
{
    Picture picture;
    if (!grab(display, window, picture)) return 1;
    int left = picture.width, top = picture.height, right = -1, bottom = -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.at(x, y) == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    XDestroyImage(picture.image);
    if (right < 0) std::printf("none\n");
    else std::printf("%d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
    return 0;
}

// A window manager that maps and places windows as asked and says it does
// full screen, but never does: the refusal a program must live with. Prints
// "ready" once it manages the screen; runs until killed.
int refusing_manager(Display* display)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    const Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom supported[] = {XInternAtom(display, "_NET_WM_STATE", False),
                              XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)};
    const Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 2);
    for (const Window w : {root, check})
        XChangeProperty(display, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            XMapWindow(display, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes{request.x, request.y, request.width, request.height, request.border_width,
                                   request.above, request.detail};
            XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
        }
        XFlush(display);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-probe: cannot open the display\n");
        return 2;
    }
    // Windows come and go while they are looked at: a window gone is left
    // out (its request fails), not the end of the probe.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int result = 2;
    const std::string command = argc > 1 ? argv[1] : "";
    const std::string target = argc > 2 ? argv[2] : "";
    const Window window = target == "root" ? DefaultRootWindow(display) : std::strtoul(target.c_str(), nullptr, 0);
    if (command == "windows" && argc == 2) result = list_windows(display);
    else if (command == "buttons" && argc == 3) result = list_buttons(display, window);
    else if (command == "close" && argc == 3) result = close_window(display, window);
    else if (command == "colour" && argc >= 5 && argc % 2 == 1) result = pixel_colours(display, window, argc - 3, argv + 3);
    else if (command == "bounds" && argc == 3) result = lit_bounds(display, window);
    else if (command == "refusing-wm" && argc == 2) result = refusing_manager(display);
    else if (command == "wait" && (argc == 5 || argc == 6))
        result = wait_for_window(display, std::atoi(argv[2]), argv[3], argv[4], argc == 6 ? std::atoi(argv[5]) : 0);
    else std::fprintf(stderr, "usage: x-probe windows | buttons ID | close ID | colour ID X Y [X Y ...] | bounds ID | refusing-wm | wait PID TITLE KIND [BUTTONS]\n");
    XCloseDisplay(display);
    return result;
}
