#pragma once
// The road of a position: every source (clipboard, replay file, tracking service, platform)
// calls update_position, which feeds the tracker, writes the trail file, converts to map pixels
// and tells the windows and the map room.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"

#include "state/app_state.hpp"
#include "state/position_records.hpp"
#include "state/road_outlets.hpp"

namespace shell {
class App;
}

namespace thevorn_overlay_lib::app {

// Applies a position in game centimetres with an optional explicit heading in degrees. A
// position with a coordinate that is not finite is dropped (logged once per process).
void update_position(state::AppState& state, state::RoadOutlets& outlets, double x, double y, double z,
                     std::optional<double> heading);

// The tracker's last position on the selected basemap, or none before the first one.
std::optional<state::PositionUpdate> get_current_position(state::AppState& state);

// The tracker's trail on the selected basemap.
state::TrailUpdate current_trail(state::AppState& state);

// Position (when known), trail, settings, waypoints, last dinosaur update, in that order.
void rebroadcast_state(state::AppState& state, state::RoadOutlets& outlets);

// The shell's outlets: events through emit_event, presence and dinosaur re-send through the
// hooks their modules install (none: nothing is sent), counters through the telemetry module.
class ShellRoadOutlets final : public state::RoadOutlets {
public:
    using PresenceHook = std::function<void(double, double, double, std::optional<double>)>;
    using DinoHook = std::function<void()>;

    explicit ShellRoadOutlets(shell::App& app) : app_(app) {}

    void emit(std::string_view name, const base::OrderedJson& payload) override;
    void send_presence_update(double x, double y, double z, std::optional<double> heading) override;
    void rebroadcast_dino_update() override;
    void bump_feature_counter(std::string_view name) override;

    void set_presence_hook(PresenceHook hook);
    void set_dino_hook(DinoHook hook);

private:
    shell::App& app_;
    std::mutex mutex_;
    PresenceHook presence_;
    DinoHook dino_;
};

// The application's outlets, made and managed on first use (hooks are installed on it).
std::shared_ptr<ShellRoadOutlets> road_outlets(shell::App& app);

// Puts the state and the shell's outlets into the application's managed state.
void manage_position_road(shell::App& app, std::shared_ptr<state::AppState> state);

// The setup hook's share: the outlets, the clipboard poller and, with a replay path, the
// replay driver. Needs the managed state; a failure to start a thread is returned.
base::Status start_position_sources(shell::App& app, const std::optional<std::string>& replay);

// The application-handle forms the sources use; without a managed state they do nothing.
void update_position(shell::App& app, double x, double y, double z, std::optional<double> heading);
void rebroadcast_state(shell::App& app);

}  // namespace thevorn_overlay_lib::app
