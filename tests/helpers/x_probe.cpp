// x-probe: looks at and pokes the windows of an X display the way a viewer
// would, for the end-to-end tests.
//   x-probe windows          one line per mapped top-level window:
//                            ID X Y WIDTH HEIGHT TITLE
//   x-probe buttons ID       the centres of the push buttons drawn in a
//                            message box window, left to right: X Y per line
//   x-probe close ID         asks the window to close, as a window manager's
//                            close button does (WM_DELETE_WINDOW)
//   x-probe colour ID X Y    the colour of one pixel of a window, as RRGGBB
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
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

int list_windows(Display* display)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 1;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        std::printf("0x%lx %d %d %d %d %s\n", children[i], attributes.x, attributes.y, attributes.width,
                    attributes.height, window_title(display, children[i]).c_str());
    }
    if (children) XFree(children);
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
int list_buttons(Display* display, Window window)
{
    Picture picture;
    if (!grab(display, window, picture)) return 1;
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
    for (const Box& box : boxes) {
        if (box.bottom - box.top < 8) continue;  // a line, not a button
        std::printf("%d %d\n", (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    }
    return boxes.empty() ? 1 : 0;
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

int pixel_colour(Display* display, Window window, int x, int y)
{
    Picture picture;
    if (!grab(display, window, picture)) return 1;
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return 1;
    std::printf("%06lx\n", picture.at(x, y));
    XDestroyImage(picture.image);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-probe: cannot open the display\n");
        return 2;
    }
    int result = 2;
    const std::string command = argc > 1 ? argv[1] : "";
    const Window window = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 0;
    if (command == "windows" && argc == 2) result = list_windows(display);
    else if (command == "buttons" && argc == 3) result = list_buttons(display, window);
    else if (command == "close" && argc == 3) result = close_window(display, window);
    else if (command == "colour" && argc == 5) result = pixel_colour(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
    else std::fprintf(stderr, "usage: x-probe windows | buttons ID | close ID | colour ID X Y\n");
    XCloseDisplay(display);
    return result;
}
