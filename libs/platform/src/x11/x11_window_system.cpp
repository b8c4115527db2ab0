// Top-level windows through the EWMH and ICCCM properties, on a connection of our own. Every
// query that can fail (a window destroyed meanwhile) answers "none"; the process-wide error trap
// keeps Xlib from ending the process over it. The answers come from what the server last said,
// kept current by its events (x11_window_watch.hpp): asked a few times a second by the overlays,
// they cost no round trip while nothing changes.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "platform/window_system.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x_error_trap.hpp"
#include "x11_window_watch.hpp"

namespace platform {
namespace {

// Answers questions about top-level windows and sends a few requests about them, with the X
// traffic on one connection under one lock. A window query first lets the watch catch up with
// pending events, then reads properties or layouts through it; the watch asks the server only for
// what it does not remember or an event has made stale. The requests skip that step, because they
// consult nothing the watch remembers. Finding processes by name is separate work with its own
// lock and does not use the connection.
constexpr long kWmStateNormal = 1;
constexpr long kWmStateIconic = 3;
constexpr long kNetWmStateAdd = 1;
constexpr long kSourceApplication = 1;

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};

class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(Display* display)
        : display_(display), root_(DefaultRootWindow(display)), watch_(display, root_) {
        // Each name costs a round trip, so all are resolved once here. A name the server does not
        // know yet is created, which leaves later comparisons as plain number checks.
        client_list_ = atom("_NET_CLIENT_LIST");
        wm_pid_ = atom("_NET_WM_PID");
        wm_state_ = atom("WM_STATE");
        frame_extents_ = atom("_NET_FRAME_EXTENTS");
        active_window_ = atom("_NET_ACTIVE_WINDOW");
        net_wm_state_ = atom("_NET_WM_STATE");
        state_above_ = atom("_NET_WM_STATE_ABOVE");
        skip_taskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
        skip_pager_ = atom("_NET_WM_STATE_SKIP_PAGER");
    }

    ~X11WindowSystem() override {
        x11::release_connection(display_);
        XCloseDisplay(display_);
    }

    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    ProcessIdSet process_ids_by_name(std::string_view image_name) override {
        // Each name's lookup remembers the processes it has read. It leaves the table while it
        // reads /proc, so no lock is held across the reads (a lookup of the same name meanwhile
        // starts afresh).
        std::optional<ProcessLookup> lookup;
        {
            std::lock_guard lock(lookups_mutex_);
            if (auto it = lookups_.find(image_name); it != lookups_.end()) {
                lookup.emplace(std::move(it->second));
                lookups_.erase(it);
            }
        }
        if (!lookup) lookup.emplace(std::string(image_name));
        auto ids = lookup->ids();
        std::lock_guard lock(lookups_mutex_);
        // Another lookup of the same name may have put its own entry back meanwhile; the later one
        // replaces it, and only remembered reads are lost.
        lookups_.insert_or_assign(lookup->image_name(), std::move(*lookup));
        return ids;
    }

    std::vector<WindowId> top_level_windows() override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        auto ids = longs(root_, client_list_, XA_WINDOW, 65536);
        return {ids.begin(), ids.end()};
    }

    std::optional<ProcessId> window_process(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        auto pid = longs(window, wm_pid_, XA_CARDINAL, 1);
        if (pid.empty()) return std::nullopt;
        return static_cast<ProcessId>(pid[0]);
    }

    // Goes by WM_STATE, not by mapping: a minimized window counts as visible, and one without the
    // property does not. is_mapped tells whether the window is viewable.
    bool is_visible(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        const auto state = wm_state(window);
        return state == kWmStateNormal || state == kWmStateIconic;
    }

    bool has_owner(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        const auto owner = longs(window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 1);
        return !owner.empty() && owner[0] != None;
    }

    std::optional<ScreenRect> outer_rect(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        auto rect = client(window);
        if (!rect) return std::nullopt;
        const auto extents = longs(window, frame_extents_, XA_CARDINAL, 4);
        // The property is ordered left, right, top, bottom. A client of 800x600 at (100, 200) with
        // extents 1, 1, 30, 1 becomes 802x631 at (99, 170). Without four values the client
        // rectangle is returned as it is.
        if (extents.size() == 4) {
            const auto left = static_cast<std::int32_t>(extents[0]);
            const auto right = static_cast<std::int32_t>(extents[1]);
            const auto top = static_cast<std::int32_t>(extents[2]);
            const auto bottom = static_cast<std::int32_t>(extents[3]);
            rect->x -= left;
            rect->y -= top;
            rect->width += left + right;
            rect->height += top + bottom;
        }
        return rect;
    }

    std::optional<ScreenRect> client_rect(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        return client(window);
    }

    bool is_iconic(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        return wm_state(window) == kWmStateIconic;
    }

    std::optional<WindowId> foreground() override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        auto active = longs(root_, active_window_, XA_WINDOW, 1);
        if (active.empty() || active[0] == None) return std::nullopt;
        return static_cast<WindowId>(active[0]);
    }

    bool is_mapped(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        const auto layout = watch_.layout(window);
        // IsViewable also needs every ancestor to be mapped, so a window inside an unmapped frame
        // answers false.
        return layout && layout->map_state == IsViewable;
    }

    bool is_topmost(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        return has_state(window, state_above_);
    }

    // Only asks: is_topmost turns true once _NET_WM_STATE has been updated. The flush matters
    // because nothing here waits for a reply, which would otherwise push the requests out.
    void raise_topmost(WindowId window) override {
        std::lock_guard lock(mutex_);
        send_state(window, state_above_, None);
        // A raise is a restacking request to the window manager; it does not move the focus.
        XRaiseWindow(display_, window);
        XFlush(display_);
    }

    bool is_tool_window(WindowId window) override {
        std::lock_guard lock(mutex_);
        watch_.catch_up();
        // The remembered states are tested first; the hints below are fetched from the server on
        // every call that gets that far.
        if (!has_state(window, skip_taskbar_) || !has_state(window, skip_pager_)) return false;
        std::unique_ptr<XWMHints, XFreeDeleter> hints(XGetWMHints(display_, window));
        return hints && (hints->flags & InputHint) && !hints->input;
    }

    void make_tool_window(WindowId window) override {
        std::lock_guard lock(mutex_);
        send_state(window, skip_taskbar_, skip_pager_);
        std::unique_ptr<XWMHints, XFreeDeleter> hints(XGetWMHints(display_, window));
        XWMHints updated{};
        // XSetWMHints replaces the whole property, so the existing hints are copied and only the
        // input field changes; otherwise an icon or window group would be lost. Without hints it
        // starts from zeroes.
        if (hints) updated = *hints;
        updated.flags |= InputHint;
        updated.input = False;
        XSetWMHints(display_, window, &updated);
        XFlush(display_);
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // A 32-bit property as a list; empty on any failure.
    std::vector<unsigned long> longs(Window window, Atom property, Atom type, long max_items) {
        return watch_.property(window, property, type, max_items);
    }

    // 0 is the withdrawn state in ICCCM, so a window without the property reads as withdrawn.
    long wm_state(Window window) {
        auto state = longs(window, wm_state_, wm_state_, 2);
        return state.empty() ? 0 : static_cast<long>(state[0]);
    }

    bool has_state(Window window, Atom wanted) {
        for (auto item : longs(window, net_wm_state_, XA_ATOM, 64)) {
            if (item == wanted) return true;
        }
        return false;
    }

    // Asks the window manager to add one or two _NET_WM_STATE atoms (the EWMH client message).
    void send_state(Window window, Atom first, Atom second) {
        // Sent to the root with the substructure masks because the window manager listens there. A
        // second atom of None goes out as 0, meaning there is no second state to add.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = net_wm_state_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = kNetWmStateAdd;
        event.xclient.data.l[1] = static_cast<long>(first);
        event.xclient.data.l[2] = static_cast<long>(second);
        event.xclient.data.l[3] = kSourceApplication;
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    std::optional<ScreenRect> client(Window window) {
        const auto layout = watch_.layout(window);
        if (!layout) return std::nullopt;
        return layout->client;
    }

    // Guards the connection and the watch; the private helpers take no lock themselves. It is not
    // recursive, so public methods must not call each other: outer_rect has to use client() rather
    // than client_rect().
    std::mutex mutex_;
    Display* display_;
    Window root_;
    x11::WindowWatch watch_;  // under mutex_
    Atom client_list_ = None;
    Atom wm_pid_ = None;
    Atom wm_state_ = None;
    Atom frame_extents_ = None;
    Atom active_window_ = None;
    Atom net_wm_state_ = None;
    Atom state_above_ = None;
    Atom skip_taskbar_ = None;
    Atom skip_pager_ = None;
    std::mutex lookups_mutex_;  // never held together with mutex_
    // The transparent comparator lets process_ids_by_name search with a string_view without
    // building a string.
    std::map<std::string, ProcessLookup, std::less<>> lookups_;
};

}  // namespace

// The connection is adopted before the window system is built, because the constructor already
// sends requests. From then on the object owns the display and closes it.
base::Result<std::unique_ptr<WindowSystem>> open_x11_window_system(const char* display_name) {
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) return base::fail("cannot open the X display");
    x11::adopt_connection(display);
    return std::unique_ptr<WindowSystem>(std::make_unique<X11WindowSystem>(display));
}

}  // namespace platform
