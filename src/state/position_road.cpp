/*
 * Reads the current position and trail from the tracker and re-sends what the windows show. The
 * calibration is fetched before the tracker is locked, so the settings lock and the tracker lock
 * do not overlap.
 */
#include "state/position_road.hpp"

#include <mutex>

#include "store/settings_view.hpp"

namespace thevorn_overlay_lib::state {

std::optional<PositionUpdate> get_current_position(AppState& state) {
    const double t = state.seconds_since_start();
    const auto& calibration = store::selected_calibration(*state.settings);
    std::optional<overlay_core::TrackSample> last;
    std::optional<double> chosen;
    {
        // Heading and sample are read under one lock, so both come from the same state of the
        // tracker.
        auto tracker = state.tracker.lock();
        chosen = choose_heading(*tracker, t);
        last = tracker->last();
    }
    if (!last) return std::nullopt;
    return make_position_update(last->x, last->y, last->z, chosen, calibration);
}

TrailUpdate current_trail(AppState& state) {
    const auto& calibration = store::selected_calibration(*state.settings);
    auto tracker = state.tracker.lock();
    // The points are converted while the lock is held, since the tracker may change its segments
    // afterwards.
    return trail_payload(tracker->segments(), calibration);
}

void rebroadcast_state(AppState& state, store::PageEvents& events) {
    std::string trail;
    {
        const auto& calibration = store::selected_calibration(*state.settings);
        auto tracker = state.tracker.lock();
        // Only the text is built under the lock. The scope must end before get_current_position,
        // which locks the tracker itself.
        trail = tracker->trail_payload_text(calibration);
    }
    if (const auto position = get_current_position(state)) events.emit("position://update", to_json(*position));
    events.emit_json_text("trail://changed", std::move(trail));
    events.emit("settings://changed", store::settings_snapshot(*state.settings));
    events.emit("waypoints://changed", base::OrderedJson(nullptr));
    state.road_hooks.rebroadcast_dino_update();
}

}  // namespace thevorn_overlay_lib::state
