#pragma once
// The one shared state of the process: each part behind its own lock, plus the start instant
// and the settings channel, which need none. Built once before the first window and kept until
// the process ends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "overlay_core/move_tracker.hpp"
#include "state/road_hooks.hpp"
#include "store/save_retry.hpp"
#include "state/trail_text.hpp"
#include "store/settings_state.hpp"
#include "store/trails.hpp"
#include "store/waypoints.hpp"

namespace thevorn_overlay_lib::state {

// The trail settings as read once at start; later changes wait for the next start.
struct TrailSettings {
    bool enabled = true;
    overlay_core::TrailThresholds thresholds;  // break time in seconds, metres, metres
};

// "/trail/enabled", "/trail/break_after_minutes" (times 60), "/trail/break_after_metres",
// "/trail/min_node_distance_m"; a missing key or a value of another JSON type gives the default.
TrailSettings read_trail_settings(const base::Json& tree);

// The running hotkey thread, set and replaced by the hotkey module: its join handle, the stop
// handle it reported when ready (ends its message loop) and whether its body has returned.
struct HotkeyThreadHandle {
    std::thread thread;
    std::function<void()> post_quit;
    std::shared_ptr<std::atomic<bool>> finished;
};

using WaypointSaveFn = std::function<base::Status(std::span<const store::Waypoint>)>;

// What the state is built from; the defaults are the real stores and the process clock.
struct AppStateOptions {
    base::Clock* clock = nullptr;                 // default: base::system_clock()
    std::function<base::Json()> load_settings;    // default: store::load_settings
    store::SettingsSaveFn save_settings;          // default: store::save_settings_file
    WaypointSaveFn save_waypoints;                // default: store::save_waypoints
};

class AppState {
public:
    // Loads the settings, reads the trail settings, finds the previous run's trail, names this
    // run's trail file (opened at the first point), builds the tracker, loads the waypoints and
    // starts the settings writer last. Load failures give defaults; only a writer thread that
    // cannot start is fatal (it throws from the thread library).
    static std::shared_ptr<AppState> create(AppStateOptions options = {});

    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Seconds since `started` on the state's clock.
    double seconds_since_start() const;

    using WaypointList = std::vector<store::Waypoint>;

    // Saves the whole list; pass the list from its locked handle, so saves keep the order of the
    // changes. A list whose stored document would be larger than a stored file may be is not
    // saved: the answer is store::kWaypointsTooLargeError and the caller undoes its change. A
    // failed save is logged ("saving waypoints failed: {}") and remembered; it is tried again
    // every few seconds until it lands, and at the next change and the shutdown.
    base::Status save_waypoints(const WaypointList& locked_list);
    // At shutdown: one more save when the last one failed. Safe to call more than once.
    void flush_waypoints_on_quit();
    // Whether the list in memory differs from the file after a failed save.
    bool waypoints_unsaved();

    // Each part carries its own lock; the only two held together are the tracker's and then
    // the waypoints' (the nearest waypoint).

    // Settings tree, its lock and the sending end of the settings channel.
    std::shared_ptr<store::SettingsState> settings;

    base::Guarded<TrailTracker> tracker;
    base::Guarded<std::optional<store::TrailWriter>> trail_file;  // none when trails were off at start
    base::Guarded<WaypointList> waypoints;
    base::Guarded<std::optional<std::filesystem::path>> previous_trail;

    // The map room's presence and the tracking client's re-send; guarded by their own lock.
    RoadHooks road_hooks;

    base::Guarded<std::optional<HotkeyThreadHandle>> hotkey_thread;

    base::Clock& clock;
    const base::MonoTime started;

private:
    AppState(base::Clock& clock, overlay_core::MoveTracker tracker, WaypointSaveFn save_waypoints);

    // Writes the list and keeps the retry going while it fails; with the list locked.
    void write_waypoints(const WaypointList& locked_list);

    WaypointSaveFn save_waypoints_;
    std::atomic<bool> waypoints_unsaved_{false};  // changed only while the list is locked
    // Last, so it ends before the members its attempts use.
    store::SaveRetry waypoint_retry_;
};

}  // namespace thevorn_overlay_lib::state
