// Global hotkeys as passive key grabs on the root window. The lock keys are modifiers to X, so
// every combination is grabbed once per set of Caps, Num and Scroll lock. Errors (BadAccess:
// another client holds the combination) arrive through the process-wide error trap after XSync.
#include "platform/hotkeys.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "virtual_keys.hpp"
#include "x_error_trap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
// Xlib's macro would shadow base::Status.
#undef Status

namespace platform {
namespace {

// Reports presses of registered key combinations, and tells whether given keys or buttons are down
// right now. The registrar does the first: register_hotkey fills a table of grabs, and wait_hotkey
// sleeps on the X socket and a pipe until a press matches an entry or post_quit writes to the
// pipe. The key state does the second by querying the server over a connection of its own. It may
// also hold an input watch, with a further connection and lock, so that a caller can sleep until
// something changes and then read the state.
constexpr unsigned kUsedModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The modifier bit a key is bound to in the current modifier map, or 0.
unsigned modifier_bit_of(Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return 0;
    unsigned bit = 0;
    for (int mod = 0; mod < 8 && bit == 0; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            // The map is one flat array of eight rows, one per modifier, each max_keypermod codes
            // long. With four codes per row, index 17 is row 4, slot 1, so the bit is 1 << 4 = 16,
            // which is Mod2Mask.
            if (map->modifiermap[mod * map->max_keypermod + k] == code) {
                bit = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return bit;
}

// Every subset of the lock masks, the empty one first.
std::vector<unsigned> lock_combinations(Display* display) {
    std::vector<unsigned> locks{LockMask};
    for (KeySym lock : {XK_Num_Lock, XK_Scroll_Lock}) {
        const unsigned bit = modifier_bit_of(display, lock);
        // A lock key that shares a bit with Shift, Control, Mod1 or Mod4 is left out; otherwise
        // the grabs would also take the combination with that real modifier held, which nobody
        // asked for.
        if (bit != 0 && (bit & kUsedModifiers) == 0 && bit != LockMask) locks.push_back(bit);
    }
    std::vector<unsigned> combos;
    // Each bit of subset picks one entry of locks. With Caps Lock (2) and Num Lock on Mod2 (16),
    // subsets 0 to 3 give the masks 0, 2, 16 and 18; a third entry makes it eight masks.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned mask = 0;
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i)) mask |= locks[i];
        }
        combos.push_back(mask);
    }
    return combos;
}

class X11HotkeyRegistrar final : public HotkeyRegistrar {
public:
    X11HotkeyRegistrar(Display* display, int read_fd, int write_fd)
        : display_(display), root_(DefaultRootWindow(display)), read_fd_(read_fd), write_fd_(write_fd),
          locks_(lock_combinations(display)) {
        Bool supported = False;
        // Without this, a held key would repeat as release and press pairs; each release would
        // clear the key from down_, and wait_hotkey would report the same hold over and over.
        XkbSetDetectableAutoRepeat(display_, True, &supported);
    }

    ~X11HotkeyRegistrar() override {
        for (const auto& [id, grab] : grabs_) ungrab(grab);
        XSync(display_, False);
        x11::release_connection(display_);
        XCloseDisplay(display_);
        close(read_fd_);
        close(write_fd_);
    }

    base::Status register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        if (x11::vk_button(vk) != 0) {
            if (vk == VK_LBUTTON || vk == VK_RBUTTON) {
                return base::fail("a bare left or right mouse button is never grabbed");
            }
            return base::fail("mouse buttons are read by polling, not grabbed");
        }
        const auto keysyms = x11::vk_keysyms(vk);
        const KeyCode code = keysyms.empty() ? 0 : XKeysymToKeycode(display_, keysyms.front());
        if (code == 0) return base::fail(fmt::format("no key for virtual-key code 0x{:02X} on this keyboard", vk));
        const Grab grab{code, x11::x_modifier_mask(modifiers)};
        // The server lets one client repeat its own grab without an error, so a duplicate has to
        // be found here.
        for (const auto& [held_id, held] : grabs_) {
            if (held == grab) return base::fail("already registered on this thread");
        }
        (void)x11::take_error(display_);
        // Control (4) with the lock masks 0, 2, 16 and 18 is grabbed as 4, 6, 20 and 22. The calls
        // only queue requests, so the outcome is unknown until the sync; the pending error is
        // taken beforehand so that an older one is not blamed on this grab.
        for (unsigned lock : locks_) {
            XGrabKey(display_, grab.code, grab.mask | lock, root_, False, GrabModeAsync, GrabModeAsync);
        }
        XSync(display_, False);
        if (auto error = x11::take_error(display_)) {
            // Release the lock combinations that did succeed: a half-held key would work only with
            // some lock keys on, and keep others from taking it.
            ungrab(grab);
            XSync(display_, False);
            (void)x11::take_error(display_);
            if (*error == BadAccess) return base::fail("the combination is held by another program");
            return base::fail(fmt::format("the key grab failed (X error {})", static_cast<int>(*error)));
        }
        grabs_[id] = grab;
        return base::ok();
    }

    void unregister_hotkey(int id) override {
        auto it = grabs_.find(id);
        if (it == grabs_.end()) return;
        ungrab(it->second);
        grabs_.erase(it);
        XSync(display_, False);
        (void)x11::take_error(display_);
    }

    std::optional<int> wait_hotkey() override {
        while (true) {
            // The queue is emptied before poll: Xlib may already have read events off the socket,
            // for instance during a sync, and poll would then sleep although a press is waiting.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyRelease) {
                    down_.erase(event.xkey.keycode);
                    continue;
                }
                if (event.type != KeyPress) continue;
                const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
                // Auto-repeat: with detectable auto-repeat a held key sends presses only.
                if (!down_.insert(code).second) continue;
                // Lock and pointer button bits are stripped so that the press compares equal to
                // the stored grab: Control with Num Lock on Mod2 arrives as 20 and becomes 4.
                const Grab pressed{code, event.xkey.state & kUsedModifiers};
                for (const auto& [id, grab] : grabs_) {
                    if (grab == pressed) return id;
                }
            }
            std::array<pollfd, 2> fds{{{ConnectionNumber(display_), POLLIN, 0}, {read_fd_, POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[1].revents != 0) return std::nullopt;  // the pipe stays readable: later calls end too
        }
    }

    // Touches only the write end of the pipe, so another thread can end a wait_hotkey that is
    // asleep without using the X connection. The byte is never read.
    void post_quit() override {
        const char byte = 'q';
        [[maybe_unused]] auto written = write(write_fd_, &byte, 1);
    }

private:
    struct Grab {
        KeyCode code = 0;
        unsigned mask = 0;
        bool operator==(const Grab&) const = default;
    };

    void ungrab(const Grab& grab) {
        for (unsigned lock : locks_) XUngrabKey(display_, grab.code, grab.mask | lock, root_);
    }

    Display* display_;
    Window root_;
    int read_fd_;
    int write_fd_;
    // Computed once in the constructor, so ungrab releases exactly the masks that register_hotkey
    // grabbed, even if the modifier map changes in between.
    std::vector<unsigned> locks_;
    std::map<int, Grab> grabs_;
    std::set<KeyCode> down_;
};

// A second connection that hears every key and button press and release on the desktop as
// XInput2 raw events (delivered whoever has the focus or a grab), so a waiting reader sleeps in
// poll() until something changes instead of asking the server for the keymap again and again.
class X11InputWatch {
public:
    static std::unique_ptr<X11InputWatch> open(const char* display_name) {
        Display* display = XOpenDisplay(display_name);
        if (display == nullptr) return nullptr;
        x11::adopt_connection(display);
        auto watch = std::unique_ptr<X11InputWatch>(new X11InputWatch(display));
        int event = 0, error = 0;
        // Raw events reach a root window selection during another client's grab from 2.1 on.
        int major = 2, minor = 2;
        if (!XQueryExtension(display, "XInputExtension", &watch->opcode_, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
            return nullptr;
        }
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
        XISetMask(bits.data(), XI_RawButtonPress);
        XISetMask(bits.data(), XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
        return watch;
    }
    ~X11InputWatch() {
        x11::release_connection(display_);
        XCloseDisplay(display_);
    }
    X11InputWatch(const X11InputWatch&) = delete;
    X11InputWatch& operator=(const X11InputWatch&) = delete;

    // Events already queued count, so input between two calls is not missed. An event of another
    // kind can end the sleep early, so false does not prove that the limit has passed. The lock is
    // held while asleep: callers take turns on the connection.
    bool wait(std::chrono::milliseconds limit) {
        std::lock_guard lock(mutex_);
        if (drain()) return true;
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
        return drain();
    }

private:
    explicit X11InputWatch(Display* display) : display_(display) {}

    // Takes every queued event; true when one of them was a key or button.
    bool drain() {
        bool input = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_) {
                input = true;
                if (XGetEventData(display_, &event.xcookie)) XFreeEventData(display_, &event.xcookie);
            }
        }
        return input;
    }

    std::mutex mutex_;
    Display* display_;
    int opcode_ = 0;
};

class X11KeyState final : public KeyState {
public:
    X11KeyState(Display* display, int xi_device, std::unique_ptr<X11InputWatch> watch)
        : display_(display), xi_device_(xi_device), watch_(std::move(watch)) {}
    ~X11KeyState() override {
        x11::release_connection(display_);
        XCloseDisplay(display_);
    }

    // Does not take mutex_, so other threads can read keys while one sleeps in the watch, which
    // has its own connection and lock. Without a watch the base class decides how to wait.
    bool wait_for_input(std::chrono::milliseconds limit) override {
        return watch_ ? watch_->wait(limit) : KeyState::wait_for_input(limit);
    }
    bool watches_input() const override { return watch_ != nullptr; }

    bool is_down(std::uint32_t vk) override {
        bool down = false;
        read_down(std::span<const std::uint32_t>(&vk, 1), std::span<bool>(&down, 1));
        return down;
    }

    // Fills as many entries as the shorter span holds. The keymap is fetched at the first key and
    // shared by the rest, so the keys of one call come from the same snapshot; a call with buttons
    // only never asks for it. Each button costs its own query.
    void read_down(std::span<const std::uint32_t> vks, std::span<bool> down) override {
        std::lock_guard lock(mutex_);
        std::optional<std::array<char, 32>> keys;
        for (std::size_t i = 0; i < vks.size() && i < down.size(); ++i) {
            if (const unsigned button = x11::vk_button(vks[i]); button != 0) {
                down[i] = button_down(button);
                continue;
            }
            if (!keys) {
                keys.emplace();
                XQueryKeymap(display_, keys->data());
            }
            down[i] = false;
            for (const KeyCode code : codes_of(vks[i])) {
                // The keymap has one bit per key code: code 38 is byte 4, bit 6. One pressed code
                // is enough for the virtual key to count as down.
                if ((*keys)[code / 8] & (1 << (code % 8))) down[i] = true;
            }
        }
    }

private:
    // The key codes of a virtual key, looked up again every couple of seconds: a keyboard layout
    // change moves letters to other keys.
    const std::vector<KeyCode>& codes_of(std::uint32_t vk) {
        // Runs with mutex_ held. The returned reference lasts until an expiry clears the map, so
        // it must not be kept across calls. A key without codes is remembered too, as an empty
        // list.
        const auto now = std::chrono::steady_clock::now();
        if (now - codes_since_ > std::chrono::seconds(2)) {
            codes_.clear();
            codes_since_ = now;
        }
        auto it = codes_.find(vk);
        if (it == codes_.end()) {
            std::vector<KeyCode> codes;
            for (x11::KeySymbol keysym : x11::vk_keysyms(vk)) {
                if (const KeyCode code = XKeysymToKeycode(display_, keysym); code != 0) codes.push_back(code);
            }
            it = codes_.emplace(vk, std::move(codes)).first;
        }
        return it->second;
    }

    bool button_down(unsigned button) {
        if (xi_device_ < 0) {
            // Without XInput2 only the five core buttons can be read.
            Window root_return, child;
            int rx, ry, wx, wy;
            unsigned mask = 0;
            XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
            return button <= 5 && (mask & (Button1Mask << (button - 1))) != 0;
        }
        Window root_return, child;
        double rx, ry, wx, wy;
        XIButtonState buttons{};
        XIModifierState mods{};
        XIGroupState group{};
        if (!XIQueryPointer(display_, xi_device_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx,
                            &wy, &buttons, &mods, &group)) {
            return false;
        }
        // mask_len counts bytes: a length of 4 covers bits 0 to 31, and a button beyond it reads
        // as up instead of past the end. Xlib allocated the mask for the caller, hence the XFree.
        const bool down = static_cast<int>(button) < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button);
        XFree(buttons.mask);
        return down;
    }

    std::mutex mutex_;
    Display* display_;
    int xi_device_;
    std::unique_ptr<X11InputWatch> watch_;
    std::map<std::uint32_t, std::vector<KeyCode>> codes_;
    std::chrono::steady_clock::time_point codes_since_;
};

}  // namespace

base::Result<std::unique_ptr<HotkeyRegistrar>> open_x11_hotkey_registrar(const char* display_name) {
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) return base::fail("cannot open the X display");
    x11::adopt_connection(display);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        x11::release_connection(display);
        XCloseDisplay(display);
        return base::fail("cannot create the stop pipe");
    }
    return std::unique_ptr<HotkeyRegistrar>(std::make_unique<X11HotkeyRegistrar>(display, fds[0], fds[1]));
}

// The pointer device and the watch are each optional: XInput 2.0 is enough to query buttons, while
// the watch refuses it and stays null. Only a display that cannot be opened makes the call fail.
base::Result<std::shared_ptr<KeyState>> open_x11_key_state(const char* display_name) {
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) return base::fail("cannot open the X display");
    x11::adopt_connection(display);
    int device = -1;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 0;
        if (XIQueryVersion(display, &major, &minor) == Success) {
            // The client pointer when one is set, else the first master pointer.
            int pointer = 0;
            if (XIGetClientPointer(display, None, &pointer) && pointer > 0) device = pointer;
            int count = 0;
            XIDeviceInfo* masters = device < 0 ? XIQueryDevice(display, XIAllMasterDevices, &count) : nullptr;
            // count stays 0 when the client pointer was found, so the null masters is never
            // indexed.
            for (int i = 0; i < count && device < 0; ++i) {
                if (masters[i].use == XIMasterPointer) device = masters[i].deviceid;
            }
            if (masters != nullptr) XIFreeDeviceInfo(masters);
        }
    }
    return std::shared_ptr<KeyState>(std::make_shared<X11KeyState>(display, device, X11InputWatch::open(display_name)));
}

}  // namespace platform
