/*
 * Finds a program's main window by going from image name to process ids to their top-level
 * windows, and ranks the remaining windows by frame area. The functions query the WindowSystem
 * they are given; desktop_window_system supplies a shared one.
 */
#include "app/game_window.hpp"

#include <mutex>
#include <utility>

#include "base/log.hpp"

namespace thevorn_overlay_lib::app {

std::optional<platform::WindowId> find_process_window(platform::WindowSystem& windows, std::string_view image_name) {
    const auto pids = windows.process_ids_by_name(image_name);
    if (pids.empty()) return std::nullopt;
    std::optional<std::pair<std::int64_t, platform::WindowId>> best;
    for (const auto window : windows.top_level_windows()) {
        const auto pid = windows.window_process(window);
        if (!pid || !pids.contains(*pid)) continue;
        if (!windows.is_visible(window) || windows.has_owner(window)) continue;
        const auto outer = windows.outer_rect(window);
        if (!outer) continue;
        const std::int64_t area = std::int64_t{outer->width} * std::int64_t{outer->height};
        // Two negative sides would multiply to a positive area, so each side is tested as well.
        if (outer->width <= 0 || outer->height <= 0 || area <= 0) continue;
        const std::pair<std::int64_t, platform::WindowId> candidate{area, window};
        // Pairs compare by area first, then by id: 1920x1080 (2073600) beats 800x600 (480000)
        // whatever the ids.
        if (!best || candidate > *best) best = candidate;
    }
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<ClientRect> client_rect_on_screen(platform::WindowSystem& windows, platform::WindowId window) {
    return windows.client_rect(window);
}

bool other_overlay_running(platform::WindowSystem& windows) {
    const auto self = platform::current_process_id();
    for (const auto name : OTHER_OVERLAY_EXES) {
        for (const auto pid : windows.process_ids_by_name(name)) {
            // Our own executable may carry one of the listed names, so our process id does not
            // count.
            if (pid != self) return true;
        }
    }
    return false;
}

std::shared_ptr<platform::WindowSystem> desktop_window_system() {
    static std::mutex mutex;
    static std::shared_ptr<platform::WindowSystem> opened;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
        // Set before opening, so a failure is remembered too: later calls return null without
        // another attempt or warning.
        tried = true;
        if (auto system = platform::open_x11_window_system()) {
            opened = std::shared_ptr<platform::WindowSystem>(std::move(*system));
        } else {
            base::log::get("thevorn_overlay_lib::minimap")->warn("window system: {}", system.error());
        }
    }
    return opened;
}

}  // namespace thevorn_overlay_lib::app
