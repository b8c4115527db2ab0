#include "x11_window_watch.hpp"

#include <poll.h>

#include <algorithm>
#include <memory>

namespace platform::x11 {
namespace {

constexpr long kClientMask = PropertyChangeMask | StructureNotifyMask;

struct XFreeData {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};

}  // namespace

WindowWatch::WindowWatch(Display* display, Window root) : display_(display), root_(root) {
    watch(root_, PropertyChangeMask);
    XFlush(display_);
}

void WindowWatch::catch_up() {
    // Without a request since the last pass, no reply was awaited, so nothing read the socket and
    // every new event still sits in it: one poll that does not wait tells. Reading an empty socket
    // through Xlib costs several system calls, and the answers are asked dozens of times a second.
    if (NextRequest(display_) == drained_before_) {
        pollfd socket{ConnectionNumber(display_), POLLIN, 0};
        if (::poll(&socket, 1, 0) == 0) return;
    }
    // XPending flushes what we asked for (an event mask) and reads the socket without blocking.
    while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        handle(event);
    }
    drained_before_ = NextRequest(display_);
}

void WindowWatch::handle(const XEvent& event) {
    switch (event.type) {
        case PropertyNotify:
            if (auto it = windows_.find(event.xproperty.window); it != windows_.end()) {
                std::erase_if(it->second.properties,
                              [atom = event.xproperty.atom](const auto& item) { return item.first.first == atom; });
            }
            break;
        case ConfigureNotify:
            forget_layouts(event.xconfigure.window, false);
            break;
        case GravityNotify:
            forget_layouts(event.xgravity.window, false);
            break;
        case MapNotify:
            forget_layouts(event.xmap.window, false);
            break;
        case UnmapNotify:
            forget_layouts(event.xunmap.window, false);
            break;
        case ReparentNotify:
            forget_layouts(event.xreparent.window, true);
            break;
        case DestroyNotify:
            forget_layouts(event.xdestroywindow.window, true);
            if (event.xdestroywindow.window != root_) windows_.erase(event.xdestroywindow.window);
            break;
        default:
            break;
    }
}

void WindowWatch::forget_layouts(Window changed, bool reparented) {
    for (auto& [window, watched] : windows_) {
        const bool below = watched.ancestors && std::ranges::find(*watched.ancestors, changed) != watched.ancestors->end();
        if (window != changed && !below) continue;
        watched.layout.reset();
        if (reparented) watched.ancestors.reset();
    }
}

WindowWatch::Watched& WindowWatch::watch(Window window, long mask) {
    auto& watched = windows_[window];
    if ((watched.mask & mask) != mask) {
        // Selected before the first question, so every later change sends an event; a window
        // already gone only earns an error the trap swallows.
        watched.mask |= mask;
        XSelectInput(display_, window, watched.mask);
    }
    return watched;
}

std::vector<unsigned long> WindowWatch::property(Window window, Atom property, Atom type, long max_items) {
    auto& watched = watch(window, window == root_ ? PropertyChangeMask : kClientMask);
    const std::pair key{property, type};
    if (auto it = watched.properties.find(key); it != watched.properties.end()) return it->second;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, max_items, False, type, &actual, &format, &count, &after,
                           &raw) != Success) {
        // Gone: nothing to remember, and no event will ever say so.
        if (window != root_) windows_.erase(window);
        return {};
    }
    std::unique_ptr<unsigned char, XFreeData> data(raw);
    std::vector<unsigned long> items;
    if (data && format == 32) {
        const auto* first = reinterpret_cast<const unsigned long*>(data.get());
        items.assign(first, first + count);
    }
    watched.properties.insert_or_assign(key, items);
    return items;
}

bool WindowWatch::find_ancestors(Window window) {
    std::vector<Window> ancestors;
    for (Window current = window;;) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, current, &root, &parent, &children, &count) == 0) return false;
        std::unique_ptr<Window, XFreeData> owned(children);
        if (parent == None || parent == root) break;
        ancestors.push_back(parent);
        current = parent;
    }
    // A frame that moves or is unmapped moves or hides the window inside it.
    for (const Window ancestor : ancestors) watch(ancestor, StructureNotifyMask);
    windows_[window].ancestors = std::move(ancestors);
    return true;
}

std::optional<WindowLayout> WindowWatch::layout(Window window) {
    watch(window, kClientMask);
    if (auto& watched = windows_[window]; watched.layout) return watched.layout;
    const auto gone = [&]() -> std::optional<WindowLayout> {
        windows_.erase(window);
        return std::nullopt;
    };
    if (!windows_[window].ancestors && !find_ancestors(window)) return gone();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return gone();
    int x = 0;
    int y = 0;
    Window child = None;
    if (XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child) == 0) return gone();
    WindowLayout layout{ScreenRect{x, y, attributes.width, attributes.height}, attributes.map_state};
    // Looked up again: the lookups above may have added windows to the map.
    windows_[window].layout = layout;
    return layout;
}

}  // namespace platform::x11
