// Clicks inside a window as the user's pointer would, through the X server's XTest extension:
// the pointer moves there and the left button goes down and up. For the demo and the
// whole-program tests, where the click must reach the program the way a real one does.
//
//   thevorn-xtest-click "WINDOW TITLE" X Y     (X, Y inside the window, in pixels)
//
// The window is the viewable one with that exact title (_NET_WM_NAME, else WM_NAME) that covers
// the most screen; a missing window, display or extension ends with status 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> title_of(Display* display, Window window) {
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

struct Found {
    Window window = 0;
    long area = -1;
};

void search(Display* display, Window window, const std::string& wanted, Found& best) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > best.area && title_of(display, window) == wanted) best = {window, area};
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) search(display, children[i], wanted, best);
    if (children != nullptr) XFree(children);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: thevorn-xtest-click TITLE X Y\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xtest click: no display\n");
        return 1;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == 0) {
        std::fprintf(stderr, "xtest click: the display has no XTest\n");
        XCloseDisplay(display);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    Found found;
    search(display, root, argv[1], found);
    if (found.window == 0) {
        std::fprintf(stderr, "xtest click: no window titled \"%s\"\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, found.window, root, std::atoi(argv[2]), std::atoi(argv[3]), &x, &y, &child);
    XRaiseWindow(display, found.window);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 20);
    XTestFakeButtonEvent(display, 1, False, 40);
    XSync(display, False);
    std::printf("%d %d\n", x, y);
    XCloseDisplay(display);
    return 0;
}
