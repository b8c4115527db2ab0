/*
 * Turns calls that may come from another thread into work on the application's main thread and
 * blocks the caller until an answer is handed back. Each method of the host locks its weak pointer
 * to the application, then passes a lambda to on_main, which posts it and waits on a shared
 * Handoff. The lambda looks the window up again through live_window, so no window pointer is kept
 * between calls. A missing answer becomes an error, or false for exists.
 */
#include "app/login_window_host.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace thevorn_overlay_lib::app {
namespace {

using namespace std::chrono_literals;

// How long a background thread waits for the main loop to do its window work; a loop that is
// gone (the program quits) answers nothing.
constexpr auto kMainThreadWait = 15s;

// One answer passed between two threads. Both sides hold it by shared_ptr, so a setter called
// after the waiter has given up still writes into live memory.
template <class T>
struct Handoff {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;

    void set(T v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
        done.notify_all();
    }
    std::optional<T> wait() {
        std::unique_lock lock(mutex);
        // The predicate covers an answer set before the wait began as well as spurious wake-ups.
        // After a timeout the value is still empty and the caller gets nullopt.
        done.wait_for(lock, kMainThreadWait, [&] { return value.has_value(); });
        return std::move(value);
    }
};

// Runs `work` on the main thread (at once when already there) and hands its answer back; the
// work gets a setter it may call later, from the main loop.
template <class T>
std::optional<T> on_main(shell::App& app, std::function<void(std::function<void(T)>)> work) {
    auto handoff = std::make_shared<Handoff<T>>();
    auto give = [handoff](T value) { handoff->set(std::move(value)); };
    // Waiting here would block the very loop that runs posted work, so on the main thread only an
    // answer given before work returns is picked up.
    if (app.on_main_thread()) {
        work(give);
        std::lock_guard lock(handoff->mutex);
        return std::move(handoff->value);
    }
    // A timed-out wait does not withdraw the posted work. It may still run later, so it has to own
    // what it captures.
    app.post([work = std::move(work), give] { work(give); });
    return handoff->wait();
}

std::shared_ptr<shell::Window> live_window(shell::App& app) {
    auto window = app.window(vornpilot::kLoginWindowLabel);
    return window && !window->is_destroyed() ? window : nullptr;
}

}  // namespace

// True means a new window was built, false that an existing one was asked to take the focus; in
// that case neither callback is used.
base::Result<bool> ShellLoginWindowHost::open_or_focus(vornpilot::LoginWindowSpec spec, std::function<void()> opened,
                                                       std::function<void()> closed) {
    auto app = app_.lock();
    if (!app) return base::fail("the application has ended");
    auto answer = on_main<base::Result<bool>>(*app, [app, spec = std::move(spec), opened = std::move(opened),
                                                     closed = std::move(closed)](auto give) mutable {
        // The look-up and the build are one step of the main thread: two quick calls never
        // open two windows.
        if (auto existing = live_window(*app)) {
            [[maybe_unused]] auto focused = existing->focus();
            give(false);
            return;
        }
        shell::WindowConfig config;
        config.label = vornpilot::kLoginWindowLabel;
        config.page = spec.url;
        config.title = spec.title;
        config.width = spec.width;
        config.height = spec.height;
        config.center = true;
        config.own_session = true;
        config.navigation = std::move(spec.navigation);
        // Both event kinds call closed, so it has to bear being run more than once for one window.
        config.on_event = [closed = std::move(closed)](shell::Window&, shell::WindowEvent& event) {
            if (event.kind == shell::WindowEventKind::CloseRequested || event.kind == shell::WindowEventKind::Destroyed) {
                closed();
            }
        };
        auto built = app->create_window(config);
        if (!built) {
            give(base::fail(std::move(built.error())));
            return;
        }
        // opened runs before the answer is given, so it has finished when a waiting caller
        // resumes.
        opened();
        give(true);
    });
    if (!answer) return base::fail("the main loop did not answer");
    return std::move(*answer);
}

bool ShellLoginWindowHost::exists() {
    auto app = app_.lock();
    if (!app) return false;
    // A loop that does not answer in time reads as no window.
    return on_main<bool>(*app, [app](auto give) { give(live_window(*app) != nullptr); }).value_or(false);
}

void ShellLoginWindowHost::close() {
    auto app = app_.lock();
    if (!app) return;
    on_main<bool>(*app, [app](auto give) {
        if (auto window = live_window(*app)) [[maybe_unused]] auto gone = window->destroy();
        give(true);
    });
}

base::Result<vornpilot::CookiePairs> ShellLoginWindowHost::cookies(const std::string& url) {
    auto app = app_.lock();
    if (!app) return base::fail("the application has ended");
    using Answer = base::Result<vornpilot::CookiePairs>;
    auto answer = on_main<Answer>(*app, [app, url](auto give) {
        auto window = live_window(*app);
        if (!window) {
            give(base::fail("no sign-in window"));
            return;
        }
        // The cookies may arrive after this lambda has returned; the copy of give keeps the
        // Handoff alive until then.
        window->cookies_for(url, [give](base::Result<std::vector<shell::Cookie>> found) {
            if (!found) {
                give(base::fail(std::move(found.error())));
                return;
            }
            vornpilot::CookiePairs pairs;
            for (auto& cookie : *found) pairs.emplace_back(std::move(cookie.name), std::move(cookie.value));
            give(std::move(pairs));
        });
    });
    if (!answer) return base::fail("the main loop did not answer");
    return std::move(*answer);
}

}  // namespace thevorn_overlay_lib::app
