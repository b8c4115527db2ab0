#include "app/position_pipeline.hpp"

#include <atomic>
#include <cmath>
#include <utility>

#include "app/clipboard_poller.hpp"
#include "app/events.hpp"
#include "app/replay_driver.hpp"
#include "base/log.hpp"
#include "overlay_core/calibration.hpp"
#include "shell/app.hpp"
#include "store/settings_patch.hpp"
#include "telemetry/counters.hpp"

namespace thevorn_overlay_lib::app {
namespace {

std::atomic<bool> g_non_finite_logged{false};

const overlay_core::MapCalibration& selected_calibration(state::AppState& state) {
    // current_map_source takes and releases the settings lock by itself.
    return overlay_core::calibration_for_source(store::current_map_source(*state.settings));
}

}  // namespace

void update_position(state::AppState& state, state::RoadOutlets& outlets, double x, double y, double z,
                     std::optional<double> heading) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        // It would poison the tracker's distances and write a trail line nobody can read back.
        if (!g_non_finite_logged.exchange(true)) {
            base::log::get("thevorn_overlay_lib")->warn("position dropped: coordinates are not finite numbers");
        }
        return;
    }
    const double t = state.seconds_since_start();
    const auto& calibration = selected_calibration(state);

    overlay_core::MoveUpdate moved;
    std::optional<double> chosen;
    std::optional<state::TrailUpdate> trail;
    {
        std::lock_guard lock(state.tracker_mutex);
        moved = state.tracker.update(x, y, z, t);
        state.tracker.set_heading(heading, t);
        chosen = state::choose_heading(state.tracker, t);
        if (moved.point_added) trail = state::trail_payload(state.tracker.segments(), calibration);
    }

    if (!moved.stationary) {
        std::lock_guard lock(state.trail_file_mutex);
        if (state.trail_file) {
            if (moved.segment_started) state.trail_file->append_break();
            state.trail_file->append_point(x, y, z);
        }
    }

    const state::PositionUpdate update = state::make_position_update(x, y, z, chosen, calibration);
    outlets.emit("position://update", state::to_json(update));
    if (trail) outlets.emit("trail://changed", state::to_json(*trail));
    outlets.send_presence_update(x, y, z, chosen);
}

std::optional<state::PositionUpdate> get_current_position(state::AppState& state) {
    const double t = state.seconds_since_start();
    const auto& calibration = selected_calibration(state);
    std::optional<overlay_core::TrackSample> last;
    std::optional<double> chosen;
    {
        std::lock_guard lock(state.tracker_mutex);
        chosen = state::choose_heading(state.tracker, t);
        last = state.tracker.last();
    }
    if (!last) return std::nullopt;
    return state::make_position_update(last->x, last->y, last->z, chosen, calibration);
}

state::TrailUpdate current_trail(state::AppState& state) {
    const auto& calibration = selected_calibration(state);
    std::lock_guard lock(state.tracker_mutex);
    return state::trail_payload(state.tracker.segments(), calibration);
}

void rebroadcast_state(state::AppState& state, state::RoadOutlets& outlets) {
    const state::TrailUpdate trail = current_trail(state);
    if (const auto position = get_current_position(state)) outlets.emit("position://update", state::to_json(*position));
    outlets.emit("trail://changed", state::to_json(trail));
    base::Json tree;
    {
        std::lock_guard lock(state.settings->mutex);
        tree = state.settings->tree;
    }
    outlets.emit("settings://changed", base::OrderedJson(tree));
    outlets.emit("waypoints://changed", base::OrderedJson(nullptr));
    outlets.rebroadcast_dino_update();
}

void ShellRoadOutlets::emit(std::string_view name, const base::OrderedJson& payload) {
    events::emit_event(app_, name, payload);
}

void ShellRoadOutlets::send_presence_update(double x, double y, double z, std::optional<double> heading) {
    PresenceHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = presence_;
    }
    if (hook) hook(x, y, z, heading);
}

void ShellRoadOutlets::rebroadcast_dino_update() {
    DinoHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = dino_;
    }
    if (hook) hook();
}

void ShellRoadOutlets::bump_feature_counter(std::string_view name) { telemetry::bump_feature_counter(name); }

void ShellRoadOutlets::set_presence_hook(PresenceHook hook) {
    std::lock_guard lock(mutex_);
    presence_ = std::move(hook);
}

void ShellRoadOutlets::set_dino_hook(DinoHook hook) {
    std::lock_guard lock(mutex_);
    dino_ = std::move(hook);
}

std::shared_ptr<ShellRoadOutlets> road_outlets(shell::App& app) {
    // One outlet object per application, whichever thread asks first.
    static std::mutex creating;
    std::lock_guard lock(creating);
    auto outlets = app.state<ShellRoadOutlets>();
    if (!outlets) {
        outlets = std::make_shared<ShellRoadOutlets>(app);
        app.manage(outlets);
    }
    return outlets;
}

void manage_position_road(shell::App& app, std::shared_ptr<state::AppState> state) {
    if (state) app.manage(std::move(state));
    road_outlets(app);
}

base::Status start_position_sources(shell::App& app, const std::optional<std::string>& replay) {
    if (!app.state<state::AppState>()) return base::fail("position road: no application state");
    manage_position_road(app, nullptr);
    if (auto started = start_clipboard_poller(app); !started) return started;
    if (replay) return start_replay(app, *replay);
    return base::ok();
}

void update_position(shell::App& app, double x, double y, double z, std::optional<double> heading) {
    auto state = app.state<state::AppState>();
    if (!state) return;
    update_position(*state, *road_outlets(app), x, y, z, heading);
}

void rebroadcast_state(shell::App& app) {
    auto state = app.state<state::AppState>();
    if (!state) return;
    rebroadcast_state(*state, *road_outlets(app));
}

}  // namespace thevorn_overlay_lib::app
