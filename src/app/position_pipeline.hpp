#pragma once
// The road of a position: every source (clipboard, replay file, tracking service, platform)
// calls update_position, which feeds the tracker, writes the trail file, converts to map pixels
// and tells the windows and the map room.
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "state/app_state.hpp"
#include "state/position_records.hpp"
#include "state/position_road.hpp"
#include "store/page_events.hpp"

namespace shell {
class App;
}

namespace thevorn_overlay_lib::app {

// Applies a position in game centimetres with an optional explicit heading in degrees. A
// position with a coordinate that is not finite is dropped (logged once per process).
void update_position(state::AppState& state, store::PageEvents& events, double x, double y, double z,
                     std::optional<double> heading);

// Puts the state and the application's page-events sink into the application's managed state.
void manage_position_road(shell::App& app, std::shared_ptr<state::AppState> state);

// The setup hook's share: the sink, the clipboard poller and, with a replay path, the replay
// driver. Needs the managed state; a failure to start a thread is returned.
base::Status start_position_sources(shell::App& app, const std::optional<std::string>& replay);

// The application-handle forms the sources use; without a managed state they do nothing.
void update_position(shell::App& app, double x, double y, double z, std::optional<double> heading);
void rebroadcast_state(shell::App& app);

}  // namespace thevorn_overlay_lib::app
