#pragma once
// Bodies of the waypoint, trail and coordinate commands over the application state. Each runs
// on the main thread with its decoded arguments; results come back in their answer form.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "state/app_state.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::commands {
class Registry;
}

namespace thevorn_overlay_lib::state {

// ---- waypoints ----
// The new waypoint at the tracker's position, or null before the first position.
base::OrderedJson add_waypoint_here(AppState& state, store::PageEvents& events, std::string name);
// The new waypoint at a map pixel of the selected basemap, z 0; "invalid-point" when the pixel
// or the world point it gives is not a finite number.
base::Result<base::OrderedJson> add_waypoint_at_pixel(AppState& state, store::PageEvents& events, double px,
                                                      double py, std::string name);
// Removes every waypoint with the id; whether one was removed.
bool delete_waypoint(AppState& state, store::PageEvents& events, std::string_view id);
// The first waypoint with the id takes the name / colour (none clears it); whether found.
bool rename_waypoint(AppState& state, store::PageEvents& events, std::string_view id, std::string name);
bool set_waypoint_color(AppState& state, store::PageEvents& events, std::string_view id,
                        std::optional<std::string> color);
base::OrderedJson list_waypoints(AppState& state);
base::OrderedJson list_waypoints_px(AppState& state);
// WaypointBearing of the closest waypoint, or null (no position, no waypoint with a finite
// distance).
base::OrderedJson nearest_waypoint(AppState& state);

// ---- trails and coordinates ----
base::OrderedJson get_current_trail(AppState& state);
base::OrderedJson get_previous_trail(AppState& state);
// Resets the trail, forgets the previous one, breaks the file's segment, sends an empty
// "trail://changed"; answers null.
base::OrderedJson clear_trail(AppState& state, store::PageEvents& events);
// ResolvedPosition of a typed or pasted text under the "number_format" setting, or null.
base::OrderedJson resolve_coordinates(AppState& state, store::PageEvents& events, std::string_view text);
// [x, y] world centimetres of a pixel of the selected basemap, unchecked.
std::array<double, 2> maproom_px_to_world(AppState& state, double px, double py);

// The waypoint, position, trail and coordinate commands.
void register_position_commands(commands::Registry& registry);

}  // namespace thevorn_overlay_lib::state
