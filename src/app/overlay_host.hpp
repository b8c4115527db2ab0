#pragma once
// What the overlay windows' code works with: the application, the desktop's window system, a
// clock, the settings and the platform's access tests. Window operations run on the main thread;
// a caller on another thread posts them there and waits at most one second, holding no lock, a
// timeout counting as refused. Tests make the host on their own thread, which then counts as the
// main thread, over the headless backend and a fake window system.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "base/json.hpp"
#include "base/time.hpp"
#include "platform/window_system.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr std::chrono::milliseconds kMainThreadWait{1000};

class OverlayHost {
public:
    struct Parts {
        std::weak_ptr<shell::App> app;
        std::shared_ptr<platform::WindowSystem> windows;
        // Shared: threads the host starts (trim checks, the supervisor) may outlive their caller.
        std::shared_ptr<base::Clock> clock;  // default: the system clock
        // Overrides for tests; by default the managed application state and guild membership.
        std::function<base::Json()> settings;
        std::function<bool()> is_guild_member;
        std::function<bool()> is_on_corvanth_server;
    };
    // The calling thread counts as the main thread from here on.
    explicit OverlayHost(Parts parts);

    // Runs `work` with the application on the main thread and answers what it answered; false
    // when the application is gone or the work did not run within kMainThreadWait.
    bool on_main(const std::function<bool(shell::App&)>& work);
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    std::shared_ptr<shell::App> app() const { return parts_.app.lock(); }
    platform::WindowSystem& windows() { return *parts_.windows; }
    const std::shared_ptr<platform::WindowSystem>& window_system() const { return parts_.windows; }
    base::Clock& clock() { return *parts_.clock; }
    // A copy of the settings tree, taken under its lock.
    base::Json settings();
    bool is_guild_member();
    bool is_on_corvanth_server();

private:
    Parts parts_;
    std::thread::id main_thread_;
};

// The application's host, managed on it; null before setup made it.
std::shared_ptr<OverlayHost> overlay_host(shell::App& app);
// Makes the host over the desktop's window system and manages it on `app` (main thread).
// Null when there is no window system.
std::shared_ptr<OverlayHost> install_overlay_host(shell::App& app);

}  // namespace thevorn_overlay_lib::app
