// The window system's answers follow what another client and the window manager change, read
// at once after the change: the answers are kept between questions and must not go stale.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window_system.hpp"

// After our headers: Xlib's macros (Status, None) would rename their words.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// Value of the first WM_STATE item for a minimised window, as ICCCM defines it.
constexpr long kWmStateIconic = 3;
// Actions of a _NET_WM_STATE request in EWMH: 0 removes the named state, 1 adds it.
constexpr long kRemove = 0;
constexpr long kAdd = 1;

// Another client: makes the changes and reads the server's state directly, without any memory.
class OtherClient {
public:
    // Without a display the atoms stay None and the other methods must not be used; tests check
    // connected() first.
    OtherClient() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        root_ = DefaultRootWindow(display_);
        active_ = atom("_NET_ACTIVE_WINDOW");
        net_wm_state_ = atom("_NET_WM_STATE");
        above_ = atom("_NET_WM_STATE_ABOVE");
        wm_state_ = atom("WM_STATE");
        client_list_ = atom("_NET_CLIENT_LIST");
    }
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return display_ != nullptr; }
    // Two round trips: the server has flushed the events of our changes to every client before
    // it reads the second one.
    void sync() {
        XSync(display_, False);
        XSync(display_, False);
    }
    Display* display() { return display_; }
    Atom above() const { return above_; }

    // Returns once the server has handled the requests. The map request itself is redirected to
    // the window manager, so the window may not be viewable yet; callers wait for that with
    // settled().
    Window create(int x, int y, int width, int height) {
        Window window = XCreateSimpleWindow(display_, root_, x, y, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0x2f4a36);
        XSizeHints size{};
        // These flags mark position and size as chosen by the user, which asks the window manager
        // to honour them instead of placing the window itself.
        size.flags = USPosition | USSize;
        size.x = x;
        size.y = y;
        size.width = width;
        size.height = height;
        XSetWMNormalHints(display_, window, &size);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

    // A request to the window manager (an EWMH client message, as from a pager).
    void ask_wm(Window window, Atom type, long l0, long l1 = 0, long l2 = 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        // Format 32 makes Xlib send the data as the long items filled in below.
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        // Source indication for a _NET_WM_STATE request: 2 stands for a pager. That message
        // carries it in the fourth item, while _NET_ACTIVE_WINDOW carries it in the first.
        event.xclient.data.l[3] = 2;
        // Sent to the root window with the substructure masks, because that is where the window
        // manager listens for such requests. The success of the send says nothing about whether
        // the request is granted.
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }
    // Here the 2 is the source indication in the first item, followed by the timestamp.
    void activate(Window window) { ask_wm(window, active_, 2, CurrentTime); }
    void keep_above(Window window, bool on) { ask_wm(window, net_wm_state_, on ? kAdd : kRemove, long(above_)); }

    // Reads a property as a list of 32-bit items. A missing property, another type or another
    // format gives an empty list, so callers can treat all of these as "not set".
    std::vector<unsigned long> longs(Window window, Atom property, Atom type) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* raw = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &actual, &format, &count, &after,
                               &raw) != Success) {
            return {};
        }
        std::vector<unsigned long> items;
        // Xlib hands out format 32 items as an array of C long, which is 8 bytes on 64-bit Linux,
        // so the buffer must not be read as 32-bit integers.
        if (raw && format == 32) {
            const auto* first = reinterpret_cast<const unsigned long*>(raw);
            items.assign(first, first + count);
        }
        // The buffer belongs to the caller and is freed also when its format was not the wanted
        // one; items already holds a copy.
        if (raw) XFree(raw);
        return items;
    }
    bool managed(Window window) {
        // The window manager lists the windows it manages on the root, so this can be asked about
        // a destroyed window without touching it.
        const auto list = longs(root_, client_list_, XA_WINDOW);
        return std::ranges::find(list, window) != list.end();
    }
    std::optional<platform::WindowId> active() {
        auto items = longs(root_, active_, XA_WINDOW);
        // A window manager may remove the property or set it to None when no window is active;
        // both count as no active window.
        if (items.empty() || items[0] == None) return std::nullopt;
        return items[0];
    }
    bool iconic(Window window) {
        // The property WM_STATE has a type of the same name, hence the atom twice.
        auto items = longs(window, wm_state_, wm_state_);
        return !items.empty() && long(items[0]) == kWmStateIconic;
    }
    bool has_state(Window window, Atom wanted) {
        for (auto item : longs(window, net_wm_state_, XA_ATOM)) {
            if (item == wanted) return true;
        }
        return false;
    }
    // None when the window is gone.
    std::optional<XWindowAttributes> attributes(Window window) {
        XWindowAttributes attributes{};
        // A zero return means the attributes could not be read.
        if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
        return attributes;
    }
    // A window inside an unmanaged container: only the container hears of its moves.
    std::pair<Window, Window> nested(int x, int y) {
        // override_redirect keeps the window manager away from the container: it gets no frame and
        // its moves and maps take effect in the server directly.
        XSetWindowAttributes unmanaged{};
        unmanaged.override_redirect = True;
        Window container = XCreateWindow(display_, root_, x, y, 300, 200, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect, &unmanaged);
        // The inner window sits at (10, 20) in the container. Mapped first, it becomes viewable
        // only when the container is mapped too.
        Window inner = XCreateSimpleWindow(display_, container, 10, 20, 100, 50, 0, 0, 0);
        XMapWindow(display_, inner);
        XMapWindow(display_, container);
        XSync(display_, False);
        return {container, inner};
    }
    std::optional<platform::ScreenRect> client_rect(Window window) {
        auto attrs = attributes(window);
        int x = 0;
        int y = 0;
        Window child = None;
        // Translates the window's own origin to root coordinates, which accounts for every window
        // it sits in. The attributes are tested first, so a window without them is not translated.
        if (!attrs || XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child) == 0) return std::nullopt;
        return platform::ScreenRect{x, y, attrs->width, attrs->height};
    }

private:
    // False creates the name if no client has used it yet, so the atom does not depend on who
    // started first.
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Display* display_;
    Window root_ = None;
    Atom active_ = None;
    Atom net_wm_state_ = None;
    Atom above_ = None;
    Atom wm_state_ = None;
    Atom client_list_ = None;
};

// The window manager acts on its own time: poll the server until `ready` holds or 5 s pass.
bool settled(OtherClient& other, const std::function<bool()>& ready) {
    // The condition is tested before the clock, so it is checked at least once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    // The condition holds on the server, but the events that tell of it may still be on their way.
    // After this sync the next question to the window system can be asked once, without polling.
    other.sync();
    return true;
}

// Everything the overlays ask, so each answer is held from before the change.
void ask_everything(platform::WindowSystem& windows, platform::WindowId window) {
    // The results are dropped on purpose: the questions alone leave behind the answers that the
    // coming change must outdate.
    windows.foreground();
    windows.top_level_windows();
    windows.is_mapped(window);
    windows.is_iconic(window);
    windows.is_visible(window);
    windows.is_topmost(window);
    windows.client_rect(window);
    windows.outer_rect(window);
    windows.window_process(window);
}

bool listed(platform::WindowSystem& windows, platform::WindowId window) {
    // Asks for the list anew on each call, so the check sees the window system's current answer.
    const auto list = windows.top_level_windows();
    return std::ranges::find(list, window) != list.end();
}

TEST(WindowAnswersWm, FollowEveryChangeOfAnotherClientAtOnce) {
    OtherClient other;
    ASSERT_TRUE(other.connected());
    auto opened = platform::open_x11_window_system();
    ASSERT_TRUE(opened) << opened.error();
    auto& windows = **opened;

    const Window game = other.create(100, 80, 640, 480);
    const Window second = other.create(300, 200, 400, 300);
    // Both windows must be viewable before any step, as activating an unmapped one could be
    // ignored.
    ASSERT_TRUE(settled(other, [&] { return other.attributes(game)->map_state == IsViewable; }));
    ASSERT_TRUE(settled(other, [&] { return other.attributes(second)->map_state == IsViewable; }));
    // Starts from a known active window, so that activating the second one in the first step is a
    // real change.
    other.activate(game);
    ASSERT_TRUE(settled(other, [&] { return other.active() == game; }));

    // One change and its proof. done reads the server through the other client, so a stale answer
    // of the window system cannot end the wait; check then reads the window system.
    struct Step {
        std::string name;
        std::function<void()> change;
        std::function<bool()> done;  // read directly from the server
        std::function<void()> check;  // the window system's answers, read once
    };
    // The client rectangle must equal the server's exactly. The frame's size depends on the window
    // manager's theme, so it only has to start no later and be no smaller.
    const auto same_rect = [&] {
        EXPECT_EQ(windows.client_rect(game), other.client_rect(game));
        const auto outer = windows.outer_rect(game);
        const auto inner = other.client_rect(game);
        ASSERT_TRUE(outer && inner);
        EXPECT_LE(outer->x, inner->x);
        EXPECT_LE(outer->y, inner->y);
        EXPECT_GE(outer->width, inner->width);
        EXPECT_GE(outer->height, inner->height);
    };
    // The steps run in this order and build on each other: "restored" needs the minimised window,
    // "mapped again" the withdrawn one, and "destroyed" has to stay last.
    const std::vector<Step> steps{
        {"another window activated", [&] { other.activate(second); }, [&] { return other.active() == second; },
         [&] { EXPECT_EQ(windows.foreground(), second); }},
        {"the game activated again", [&] { other.activate(game); }, [&] { return other.active() == game; },
         [&] { EXPECT_EQ(windows.foreground(), game); }},
        {"moved (the frame moves, the window stays inside it)",
         [&] {
             // The window manager carries out the move and may offset the window by its frame, so
             // done accepts any position from (420, 260) on.
             XMoveWindow(other.display(), game, 420, 260);
             XSync(other.display(), False);
         },
         [&] { return other.client_rect(game)->x >= 420 && other.client_rect(game)->y >= 260; }, same_rect},
        {"resized",
         [&] {
             // Sizes are for the drawing area without the frame, so done can ask for exactly 900 x
             // 500.
             XResizeWindow(other.display(), game, 900, 500);
             XSync(other.display(), False);
         },
         [&] { return other.client_rect(game)->width == 900 && other.client_rect(game)->height == 500; }, same_rect},
        {"kept above", [&] { other.keep_above(game, true); }, [&] { return other.has_state(game, other.above()); },
         [&] { EXPECT_TRUE(windows.is_topmost(game)); }},
        {"no longer kept above", [&] { other.keep_above(game, false); },
         [&] { return !other.has_state(game, other.above()); }, [&] { EXPECT_FALSE(windows.is_topmost(game)); }},
        {"minimised",
         [&] {
             // This only asks the window manager. It sets WM_STATE and unmaps the window in
             // separate requests, so done waits for both.
             XIconifyWindow(other.display(), game, DefaultScreen(other.display()));
             XSync(other.display(), False);
         },
         [&] { return other.iconic(game) && other.attributes(game)->map_state != IsViewable; },
         [&] {
             EXPECT_TRUE(windows.is_iconic(game));
             EXPECT_FALSE(windows.is_mapped(game));
             // A minimised window still counts as visible though it is not mapped; the withdrawn
             // window below counts as neither.
             EXPECT_TRUE(windows.is_visible(game));
         }},
        {"restored",
         [&] {
             // Mapping is how a client leaves the iconic state. It need not bring the focus, so
             // the activation is requested separately.
             XMapRaised(other.display(), game);
             XSync(other.display(), False);
             other.activate(game);
         },
         [&] { return !other.iconic(game) && other.attributes(game)->map_state == IsViewable && other.active() == game; },
         [&] {
             EXPECT_FALSE(windows.is_iconic(game));
             EXPECT_TRUE(windows.is_mapped(game));
             EXPECT_EQ(windows.foreground(), game);
             same_rect();
         }},
        {"unmapped (withdrawn)",
         [&] {
             // Unlike a plain unmap, this also notifies the window manager, which then stops
             // managing the window and clears WM_STATE.
             XWithdrawWindow(other.display(), game, DefaultScreen(other.display()));
             XSync(other.display(), False);
         },
         [&] {
             // An empty WM_STATE tells withdrawn from minimised, since the window is unmapped in
             // both cases.
             return other.attributes(game)->map_state == IsUnmapped && other.longs(game, XInternAtom(other.display(), "WM_STATE", False), AnyPropertyType).empty();
         },
         [&] {
             EXPECT_FALSE(windows.is_mapped(game));
             EXPECT_FALSE(windows.is_visible(game));
             EXPECT_FALSE(listed(windows, game));
         }},
        {"mapped again",
         [&] {
             // To the window manager this is a new window that it may place elsewhere, so
             // same_rect compares with the server instead of with the earlier numbers.
             XMapWindow(other.display(), game);
             XSync(other.display(), False);
         },
         [&] { return other.attributes(game)->map_state == IsViewable; },
         [&] {
             EXPECT_TRUE(windows.is_mapped(game));
             EXPECT_TRUE(windows.is_visible(game));
             EXPECT_TRUE(listed(windows, game));
             same_rect();
         }},
        {"destroyed",
         [&] {
             // From here on done asks only about root properties, because the window itself can no
             // longer be queried.
             XDestroyWindow(other.display(), game);
             XSync(other.display(), False);
         },
         [&] { return !other.managed(game) && other.active() != game; },
         [&] {
             EXPECT_FALSE(windows.is_mapped(game));
             EXPECT_EQ(windows.client_rect(game), std::nullopt);
             EXPECT_FALSE(windows.is_topmost(game));
             EXPECT_FALSE(listed(windows, game));
             // Which window becomes active next is up to the window manager; it just must not be
             // the destroyed one.
             EXPECT_NE(windows.foreground(), game);
         }},
    };
    // Every step asks first, so that each answer about the game is known from before the change.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ask_everything(windows, game);
        step.change();
        // Fatal, because the steps after a change that never happened would start from the wrong
        // state.
        ASSERT_TRUE(settled(other, step.done));
        // Asked without polling: one outdated answer fails the step.
        step.check();
    }
}

// A frame moves or hides the window inside it without a word to that window.
TEST(WindowAnswersWm, FollowTheWindowsAWindowSitsIn) {
    OtherClient other;
    ASSERT_TRUE(other.connected());
    auto opened = platform::open_x11_window_system();
    ASSERT_TRUE(opened) << opened.error();
    auto& windows = **opened;
    const auto [container, inner] = other.nested(50, 60);
    // Container at (50, 60) plus the inner offset (10, 20) gives (60, 80).
    EXPECT_EQ(windows.client_rect(inner), (platform::ScreenRect{60, 80, 100, 50}));
    EXPECT_TRUE(windows.is_mapped(inner));

    XMoveWindow(other.display(), container, 400, 300);
    // A sync is enough here. No window manager takes part, so the server has made the change when
    // the sync returns.
    other.sync();
    // 400 + 10 and 300 + 20: only the container moved, yet the inner window's answer must follow.
    EXPECT_EQ(windows.client_rect(inner), (platform::ScreenRect{410, 320, 100, 50}));
    XUnmapWindow(other.display(), container);
    other.sync();
    // The inner window is still mapped in itself; it is hidden because the window around it is
    // not.
    EXPECT_FALSE(windows.is_mapped(inner));
    XMapWindow(other.display(), container);
    other.sync();
    EXPECT_TRUE(windows.is_mapped(inner));
    // The server destroys the windows inside along with the container.
    XDestroyWindow(other.display(), container);
    other.sync();
    EXPECT_FALSE(windows.is_mapped(inner));
    EXPECT_EQ(windows.client_rect(inner), std::nullopt);
}

}  // namespace
