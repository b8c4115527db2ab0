#pragma once
// What the X server last told about the windows we ask after, kept in memory and kept current by
// the events the server sends about them: a property's value until a PropertyNotify for it, a
// window's place and map state until a structure event on it or on one of its ancestors (a
// window manager's frame moves the window with it). Every answer first reads the events already
// sent, so none is older than the last event the server wrote; only what is not known is asked
// for. Not thread-safe: its owner holds one lock around `catch_up` and the answers.
#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window_system.hpp"

namespace platform::x11 {

// A window's drawing area in screen coordinates and its map state (IsUnmapped, IsUnviewable,
// IsViewable).
struct WindowLayout {
    ScreenRect client;
    int map_state = IsUnmapped;
};

class WindowWatch {
public:
    WindowWatch(Display* display, Window root);

    // Reads every event the server has sent so far, without a round trip.
    void catch_up();
    // A 32-bit property's items (Xlib hands them out as longs); empty when it is absent, of
    // another type or the window is gone.
    std::vector<unsigned long> property(Window window, Atom property, Atom type, long max_items);
    // None when the window is gone.
    std::optional<WindowLayout> layout(Window window);

private:
    struct Watched {
        long mask = NoEventMask;
        std::map<std::pair<Atom, Atom>, std::vector<unsigned long>> properties;  // by (property, type)
        std::optional<WindowLayout> layout;
        std::optional<std::vector<Window>> ancestors;  // parents below the root, nearest first
    };

    Watched& watch(Window window, long mask);
    bool find_ancestors(Window window);
    void forget_layouts(Window changed, bool reparented);
    void handle(const XEvent& event);

    Display* display_;
    Window root_;
    std::map<Window, Watched> windows_;
    unsigned long drained_before_ = 0;  // the request number next after the last full read
};

}  // namespace platform::x11
