#include "app/position_pipeline.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "app/clipboard_poller.hpp"
#include "app/events.hpp"
#include "app/replay_driver.hpp"
#include "base/log.hpp"
#include "shell/app.hpp"
#include "store/settings_view.hpp"

namespace thevorn_overlay_lib::app {
namespace {

std::atomic<bool> g_non_finite_logged{false};

}  // namespace

void update_position(state::AppState& state, store::PageEvents& events, double x, double y, double z,
                     std::optional<double> heading) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        // It would poison the tracker's distances and write a trail line nobody can read back.
        if (!g_non_finite_logged.exchange(true)) {
            base::log::get("thevorn_overlay_lib")->warn("position dropped: coordinates are not finite numbers");
        }
        return;
    }
    const double t = state.seconds_since_start();
    const auto& calibration = store::selected_calibration(*state.settings);

    overlay_core::MoveUpdate moved;
    std::optional<double> chosen;
    std::optional<std::string> trail;
    {
        auto tracker = state.tracker.lock();
        moved = tracker->update(x, y, z, t);
        tracker->set_heading(heading, t);
        chosen = state::choose_heading(*tracker, t);
        // The whole trail goes to the pages; its text grows with the trail instead of being
        // written again for every point.
        if (moved.point_added) trail = tracker->trail_payload_text(calibration);
    }

    if (!moved.stationary) {
        // The trail line is appended under the file's own lock, so lines keep the order of the
        // positions.
        auto file = state.trail_file.lock();
        if (*file) {
            if (moved.segment_started) (*file)->append_break();
            (*file)->append_point(x, y, z);
        }
    }

    const state::PositionUpdate update = state::make_position_update(x, y, z, chosen, calibration);
    events.emit("position://update", state::to_json(update));
    if (trail) events.emit_json_text("trail://changed", std::move(*trail));
    state.road_hooks.send_presence_update(x, y, z, chosen);
}

void manage_position_road(shell::App& app, std::shared_ptr<state::AppState> state) {
    if (state) app.manage(std::move(state));
    events::page_events(app);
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
    update_position(*state, *events::page_events(app), x, y, z, heading);
}

void rebroadcast_state(shell::App& app) {
    auto state = app.state<state::AppState>();
    if (!state) return;
    state::rebroadcast_state(*state, *events::page_events(app));
}

}  // namespace thevorn_overlay_lib::app
