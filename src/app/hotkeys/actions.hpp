#pragma once
// What a hotkey does: settings steps (zoom, opacity, toggles), window operations, page events,
// the page reload and a waypoint at the player's position. Runs on the dispatcher thread.
#include <functional>
#include <memory>
#include <string>

#include "state/app_state.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr double kZoomFactor = 1.35;
inline constexpr double kMinRadius = 150.0;
inline constexpr double kMaxRadius = 3000.0;
inline constexpr double kOpacityStep = 0.1;

// What the actions reach: the state and the page events, and the window operations (posted to
// the main loop by the program).
struct HotkeyActionTarget {
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<store::PageEvents> events;
    std::function<void()> toggle_minimap_expand;
    std::function<void(bool toggle)> toggle_map_view;
    // Restores and reloads the pages of "main" and then "minimap" (a missing window is skipped).
    std::function<void()> reload_pages;
};

// Logs "hotkey: {}", counts "hotkey_used", then performs the action of that exact name.
void run_hotkey_action(HotkeyActionTarget& target, const std::string& action);

// Each reads and patches in one settings step.
void step_minimap_radius(HotkeyActionTarget& target, double factor);
void step_minimap_opacity(HotkeyActionTarget& target, double step);
void toggle_minimap_flag(HotkeyActionTarget& target, const std::string& key);

}  // namespace thevorn_overlay_lib::app
