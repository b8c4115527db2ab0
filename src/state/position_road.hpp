#pragma once
// What the pages and the other modules ask of the position road's state: the current position
// and trail on the selected basemap, and the re-send of everything the windows show.
#include <optional>

#include "state/app_state.hpp"
#include "state/position_records.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::state {

// The tracker's last position on the selected basemap, or none before the first one.
std::optional<PositionUpdate> get_current_position(AppState& state);

// The tracker's trail on the selected basemap.
TrailUpdate current_trail(AppState& state);

// Position (when known), trail, settings, waypoints, last dinosaur update, in that order.
void rebroadcast_state(AppState& state, store::PageEvents& events);

}  // namespace thevorn_overlay_lib::state
