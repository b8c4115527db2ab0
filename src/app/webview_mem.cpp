/*
 * Lowers a webview's memory target a while after its window is hidden, returns it to normal when
 * the window is shown, and shows webviews again that are hidden inside a mapped window. Scheduling
 * a trim and restoring both advance a counter kept per label; a trim carries the value it was
 * scheduled with, so a later hide or show makes it stale. The waits run on background threads,
 * while the windows themselves are reached through on_main or a posted task.
 */
#include "app/webview_mem.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include "app/window_registry.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// Entries are created by the first bump and never erased, so a label's count only goes up and an
// old trim cannot match a restarted count. std::less<> lets a string_view be looked up without
// building a string.
struct Generations {
    std::mutex mutex;
    std::map<std::string, std::uint64_t, std::less<>> counters;
};
Generations& generations() {
    static Generations g;
    return g;
}

// Mapped on the screen, as the window system sees it; a label never registered counts as not.
bool shown_on_screen(OverlayHost& host, std::string_view label) {
    const auto handle = window_hwnd(label);
    return handle && host.windows().is_mapped(*handle);
}

}  // namespace

// A label never bumped reads as 0. The first bump stores 1, so no scheduled trim carries 0.
std::uint64_t window_generation(std::string_view label) {
    auto& g = generations();
    std::lock_guard lock(g.mutex);
    auto it = g.counters.find(label);
    return it == g.counters.end() ? 0 : it->second;
}

std::uint64_t bump_window_generation(std::string_view label) {
    auto& g = generations();
    std::lock_guard lock(g.mutex);
    auto it = g.counters.try_emplace(std::string(label), 0).first;
    return ++it->second;
}

bool webview_trim_check(OverlayHost& host, const std::string& label, std::uint64_t generation) {
    // A hide that made the count 5 schedules a trim with 5; a show meanwhile makes it 6, and the
    // trim stops here.
    if (window_generation(label) != generation) return false;
    // Read apart from the generation: the two maps' locks are never held together.
    if (!window_hwnd(label) || shown_on_screen(host, label)) return false;
    const bool trimmed = host.on_main([&label](shell::App& app) {
        auto window = app.window(label);
        if (!window) return false;
        window->set_memory_target(shell::MemoryTarget::Low);
        return true;
    });
    if (!trimmed) webview_mem_logger()->warn("memory target failed: {}", "window unavailable");
    return trimmed;
}

void schedule_webview_trim(OverlayHost& host, std::string_view label) {
    // Bumped before the host is looked up, so earlier trims are dropped even when no new one can
    // be started.
    const auto generation = bump_window_generation(label);
    auto app = host.app();
    auto shared = app ? overlay_host(*app) : nullptr;
    if (!shared) return;
    // The thread outlives this call: it holds the host by shared_ptr and its own copy of the
    // label, since the view's text may be gone after the wait.
    const bool started = base::spawn_background("webview-trim", [shared, name = std::string(label), generation] {
        shared->clock().sleep_for(kWebviewTrimDelay);
        // After the application ended (the process is on its way out) nothing is left to trim.
        if (!shared->app()) return;
        webview_trim_check(*shared, name, generation);
    });
    if (!started) base::report_panic(base::current_thread_name(), "failed to spawn thread");
}

void restore_webview(OverlayHost& host, std::string_view label) {
    // The bump comes first, so a trim that wakes while the webview is being shown already finds
    // its generation outdated.
    bump_window_generation(label);
    const bool woke = host.on_main([name = std::string(label)](shell::App& app) {
        auto window = app.window(name);
        if (!window) return false;
        [[maybe_unused]] auto shown = window->show_webview();
        window->set_memory_target(shell::MemoryTarget::Normal);
        return true;
    });
    if (!woke) webview_mem_logger()->warn("webview restore failed: {}", "window unavailable");
}

int watchdog_pass(OverlayHost& host) {
    int healed = 0;
    for (const char* label : {"main", "minimap"}) {
        // Unmapped windows are skipped: their webview may rightly be hidden, and showing it would
        // undo the hide.
        if (!shown_on_screen(host, label)) continue;
        const bool heal = host.on_main([label](shell::App& app) {
            auto window = app.window(label);
            if (!window || window->webview_shown()) return false;
            webview_mem_logger()->warn("webview '{}' visible but controller hidden — self-healing", label);
            [[maybe_unused]] auto shown = window->show_webview();
            return true;
        });
        if (heal) ++healed;
    }
    return healed;
}

void start_window_watchdog(std::shared_ptr<OverlayHost> host) {
    // Paced by its thread, run on the main loop like the supervisor's ticks.
    const bool started = base::spawn_background("window-watchdog", [host] {
        auto queued = std::make_shared<std::atomic<bool>>(false);
        for (;;) {
            host->clock().sleep_for(kWatchdogPeriod);
            auto app = host->app();
            if (!app) return;
            // Still true when the last posted pass has not finished. That tick is skipped, so a
            // busy main loop has at most one pass waiting instead of a growing queue.
            if (queued->exchange(true)) continue;
            app->post([host, queued] {
                watchdog_pass(*host);
                queued->store(false);
            });
        }
    });
    if (!started) base::report_panic(base::current_thread_name(), "failed to spawn thread");
}

void setup_mic_permission(shell::App& app, std::string_view label) {
    if (auto window = app.window(label)) {
        window->allow_microphone(true);
    } else {
        webview_mem_logger()->warn("microphone permission setup failed: {}", "window not found");
    }
}

}  // namespace thevorn_overlay_lib::app
