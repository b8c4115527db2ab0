#include "state/position_road.hpp"

#include <mutex>

#include "store/settings_patch.hpp"

namespace thevorn_overlay_lib::state {

std::optional<PositionUpdate> get_current_position(AppState& state) {
    const double t = state.seconds_since_start();
    const auto& calibration = store::selected_calibration(*state.settings);
    std::optional<overlay_core::TrackSample> last;
    std::optional<double> chosen;
    {
        std::lock_guard lock(state.tracker_mutex);
        chosen = choose_heading(state.tracker, t);
        last = state.tracker.last();
    }
    if (!last) return std::nullopt;
    return make_position_update(last->x, last->y, last->z, chosen, calibration);
}

TrailUpdate current_trail(AppState& state) {
    const auto& calibration = store::selected_calibration(*state.settings);
    std::lock_guard lock(state.tracker_mutex);
    return trail_payload(state.tracker.segments(), calibration);
}

void rebroadcast_state(AppState& state, store::PageEvents& events) {
    const TrailUpdate trail = current_trail(state);
    if (const auto position = get_current_position(state)) events.emit("position://update", to_json(*position));
    events.emit("trail://changed", to_json(trail));
    base::Json tree;
    {
        std::lock_guard lock(state.settings->mutex);
        tree = state.settings->tree;
    }
    events.emit("settings://changed", tree);
    events.emit("waypoints://changed", base::OrderedJson(nullptr));
    state.road_hooks.rebroadcast_dino_update();
}

}  // namespace thevorn_overlay_lib::state
