/*
 * Assembles the state the program shares and keeps the waypoints on disk. create loads settings,
 * trail and waypoints and then fills a new AppState. A waypoint save that fails sets
 * waypoints_unsaved_ and arms a timed retry; the next write that succeeds clears the flag, and the
 * destructor makes one last try. Callers hold the waypoints lock while the list is written.
 */
#include "state/app_state.hpp"

#include <utility>

#include "base/log.hpp"
#include "store/settings.hpp"

namespace thevorn_overlay_lib::state {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::state"); }

// Gives null when the tree, the section or the key is missing. The pointer leads into tree, so it
// is good only while tree lives unchanged.
const base::Json* member(const base::Json& tree, const char* section, const char* key) {
    if (!tree.is_object()) return nullptr;
    const auto sec = tree.find(section);
    if (sec == tree.end() || !sec->is_object()) return nullptr;
    const auto it = sec->find(key);
    return it == sec->end() ? nullptr : &*it;
}

double number_or(const base::Json& tree, const char* key, double fallback) {
    const base::Json* value = member(tree, "trail", key);
    // Unsigned, signed and float all count; anything else is the default.
    if (value == nullptr || !value->is_number()) return fallback;
    return value->get<double>();
}

}  // namespace

TrailSettings read_trail_settings(const base::Json& tree) {
    TrailSettings settings;
    // A value that is not a boolean, such as 1 or "true", leaves the default of TrailSettings.
    if (const base::Json* enabled = member(tree, "trail", "enabled"); enabled && enabled->is_boolean()) {
        settings.enabled = enabled->get<bool>();
    }
    // Minutes in the file, seconds in the thresholds: the default 15 becomes 900.
    settings.thresholds.break_after_s = number_or(tree, "break_after_minutes", 15.0) * 60.0;
    settings.thresholds.break_after_metres = number_or(tree, "break_after_metres", 200.0);
    settings.thresholds.min_node_distance_m = number_or(tree, "min_node_distance_m", 5.0);
    return settings;
}

AppState::AppState(base::Clock& clock_ref, overlay_core::MoveTracker tracker_value, WaypointSaveFn save)
    : tracker(std::move(tracker_value)),
      clock(clock_ref),
      started(clock_ref.mono_now()),
      save_waypoints_(std::move(save)),
      waypoint_retry_("waypoints-save", clock_ref, [this] {
          auto list = waypoints.lock();
          // An ordinary save may have succeeded since the retry was armed, so the flag is looked
          // at again under the lock. The result is true once nothing is left to save.
          if (waypoints_unsaved_) write_waypoints(*list);
          return !waypoints_unsaved_;
      }) {}

std::shared_ptr<AppState> AppState::create(AppStateOptions options) {
    base::Clock& clock = options.clock != nullptr ? *options.clock : base::system_clock();

    base::Json tree = options.load_settings ? options.load_settings() : store::load_settings();
    // Read now because tree is moved into the settings state further down.
    const TrailSettings trail = read_trail_settings(tree);

    // Looked up before this run's file has a name, so it can only be an earlier run's trail.
    std::optional<std::filesystem::path> previous = store::latest_trail_file();

    std::optional<store::TrailWriter> writer;
    // With the trail switched off no path is made and trail_file stays empty.
    if (trail.enabled) writer.emplace(store::new_trail_path(clock));

    overlay_core::MoveTracker tracker(trail.thresholds, overlay_core::default_calibration());
    std::vector<store::Waypoint> loaded = store::load_waypoints();

    WaypointSaveFn save = options.save_waypoints
                              ? std::move(options.save_waypoints)
                              : WaypointSaveFn([](std::span<const store::Waypoint> list) { return store::save_waypoints(list); });

    std::shared_ptr<AppState> state(new AppState(clock, std::move(tracker), std::move(save)));
    *state->trail_file.lock() = std::move(writer);
    *state->waypoints.lock() = std::move(loaded);
    *state->previous_trail.lock() = std::move(previous);
    // The writer thread starts last, once everything else is in place.
    state->settings = std::make_shared<store::SettingsState>(std::move(tree), clock, std::move(options.save_settings));
    return state;
}

AppState::~AppState() {
    // The timed retry is stopped before the last save, and the hotkey thread is dealt with after
    // it. That thread is detached because destroying a std::thread that is still joinable ends the
    // program.
    waypoint_retry_.stop();
    flush_waypoints_on_quit();
    auto hotkeys = hotkey_thread.lock();
    if (*hotkeys && (*hotkeys)->thread.joinable()) (*hotkeys)->thread.detach();
}

double AppState::seconds_since_start() const {
    const auto elapsed = clock.mono_now() - started;
    return std::chrono::duration<double>(elapsed).count();
}

// The one error returned is a list that is too large, and then nothing is written. A failed write
// still returns ok, because the retry takes it over.
base::Status AppState::save_waypoints(const WaypointList& locked_list) {
    if (!store::waypoints_fit(locked_list)) return base::fail(store::kWaypointsTooLargeError);
    write_waypoints(locked_list);
    return base::ok();
}

void AppState::write_waypoints(const WaypointList& locked_list) {
    auto commands_log = base::log::get("thevorn_overlay_lib::commands");
    if (auto saved = save_waypoints_(locked_list); !saved) {
        // One warning per run of failures; the timed retries go on quietly.
        if (!waypoints_unsaved_) {
            commands_log->warn("saving waypoints failed: {}", saved.error());
        } else {
            commands_log->debug("saving waypoints failed again: {}", saved.error());
        }
        waypoints_unsaved_ = true;
        // Armed again after every failed write, not just the first.
        waypoint_retry_.arm();
        return;
    }
    if (waypoints_unsaved_) commands_log->info("waypoints saved after an earlier failure");
    // Cleared only after a write that succeeded, so the next failure warns again.
    waypoints_unsaved_ = false;
}

void AppState::flush_waypoints_on_quit() {
    auto list = waypoints.lock();
    // Nothing is written at exit when the last save went through.
    if (!waypoints_unsaved_) return;
    logger()->info("saving waypoints again at shutdown");
    write_waypoints(*list);
    // One try only: a folder that stays unwritable must not hold up the exit.
    waypoints_unsaved_ = false;
}

bool AppState::waypoints_unsaved() { return waypoints_unsaved_; }

}  // namespace thevorn_overlay_lib::state
