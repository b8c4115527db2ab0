#pragma once
// Global hotkeys and the system-wide key state, in the terms of Windows virtual-key codes and
// RegisterHotKey modifiers, which the stored key texts are written in. The X11 backend grabs
// keys on the root window of a connection of its own and reads the keyboard and pointer state;
// the fake backend serves tests and presses keys in code.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace platform {

inline constexpr std::uint32_t MOD_ALT = 0x0001;
inline constexpr std::uint32_t MOD_CONTROL = 0x0002;
inline constexpr std::uint32_t MOD_SHIFT = 0x0004;
inline constexpr std::uint32_t MOD_WIN = 0x0008;
inline constexpr std::uint32_t MOD_NOREPEAT = 0x4000;

inline constexpr std::uint32_t VK_LBUTTON = 0x01;
inline constexpr std::uint32_t VK_RBUTTON = 0x02;
inline constexpr std::uint32_t VK_MBUTTON = 0x04;
inline constexpr std::uint32_t VK_XBUTTON1 = 0x05;
inline constexpr std::uint32_t VK_XBUTTON2 = 0x06;
inline constexpr std::uint32_t VK_SHIFT = 0x10;
inline constexpr std::uint32_t VK_CONTROL = 0x11;
inline constexpr std::uint32_t VK_MENU = 0x12;
inline constexpr std::uint32_t VK_LWIN = 0x5B;
inline constexpr std::uint32_t VK_RWIN = 0x5C;

// The hotkeys of one thread. Registration, waiting and unregistration happen on the thread
// that owns the object; only `post_quit` may be called from elsewhere.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    // Fails with a text when the combination is held by another client, the key has no key on
    // the keyboard, or it cannot be grabbed at all. A failed registration holds nothing.
    virtual base::Status register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) = 0;
    virtual void unregister_hotkey(int id) = 0;
    // Blocks until a registered hotkey goes down (its id) or a quit was posted (none). Holding a
    // key down gives one press.
    virtual std::optional<int> wait_hotkey() = 0;
    // Any thread: wakes `wait_hotkey` with none, now and at every later call.
    virtual void post_quit() = 0;
};

// Whether a key or mouse button is down right now, anywhere on the desktop.
class KeyState {
public:
    virtual ~KeyState() = default;
    virtual bool is_down(std::uint32_t vk) = 0;
    // Several keys at one moment: down[i] for vks[i]. A backend reads the keyboard (and the
    // pointer) once for all of them; by default one is_down per key.
    virtual void read_down(std::span<const std::uint32_t> vks, std::span<bool> down) {
        for (std::size_t i = 0; i < vks.size() && i < down.size(); ++i) down[i] = is_down(vks[i]);
    }
    // Blocks until a key or button may have gone down or up anywhere on the desktop (true) or
    // `limit` has passed (false), so a reader need not poll a quiet desktop. One thread waits at
    // a time. A backend that cannot watch the input sleeps out the limit.
    virtual bool wait_for_input(std::chrono::milliseconds limit) {
        std::this_thread::sleep_for(limit);
        return false;
    }
    // Whether `wait_for_input` hears the input rather than sleeping out its limit.
    virtual bool watches_input() const { return false; }
};

// X11: a connection of its own (`display` null: $DISPLAY). Keys are grabbed on the root for
// every combination of the Caps, Num and Scroll lock modifiers; a bare left or right mouse
// button is refused (a passive grab of it on the root would swallow every click).
base::Result<std::unique_ptr<HotkeyRegistrar>> open_x11_hotkey_registrar(const char* display = nullptr);
// X11 keyboard state (XQueryKeymap) and pointer buttons (XInput2, which also sees the side
// buttons). Any thread may call it.
base::Result<std::shared_ptr<KeyState>> open_x11_key_state(const char* display = nullptr);

// One desktop in memory: registrars made from it compete for combinations as X clients do,
// and a press goes to the registrar that holds the combination.
class FakeHotkeyDesk : public std::enable_shared_from_this<FakeHotkeyDesk> {
public:
    std::unique_ptr<HotkeyRegistrar> open_registrar();
    // Delivers a press to the holder of the combination (modifiers without MOD_NOREPEAT);
    // false when nobody holds it.
    bool press(std::uint32_t modifiers, std::uint32_t vk);
    // A combination held by someone outside our registrars.
    void hold_elsewhere(std::uint32_t modifiers, std::uint32_t vk);
    // The next `count` registrations of anything fail (whatever is free).
    void fail_next(int count);
    std::size_t held_count() const;
    // The id under which one of our registrars holds the combination.
    std::optional<int> held_id(std::uint32_t modifiers, std::uint32_t vk) const;
    std::size_t registrations() const;

private:
    friend class FakeHotkeyRegistrar;
    struct Queue {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<int> pressed;
        bool quit = false;
    };
    mutable std::mutex mutex_;
    // combination -> holder's queue and id (no queue: held elsewhere)
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::shared_ptr<Queue>, int>> held_;
    int fail_next_ = 0;
    std::size_t registrations_ = 0;
};

// Key state set in code.
class FakeKeyState final : public KeyState {
public:
    bool is_down(std::uint32_t vk) override;
    void set_down(std::uint32_t vk, bool down);
    void release_all();

private:
    std::mutex mutex_;
    std::set<std::uint32_t> down_;
};

}  // namespace platform
