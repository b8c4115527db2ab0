/*
 * Answers the waypoint, trail and coordinate commands from the shared state and registers them
 * under their command names. A waypoint change follows one path: lock the list, change it in
 * place, save it and emit the event under that same lock; adding, renaming and recolouring also
 * put the old value back when the save is refused. Answers that need pixels fetch the selected
 * calibration before they lock the tracker, the waypoints or the previous trail's path. The
 * registered lambdas hold no logic of their own beyond unpacking handles, passing arguments on and
 * shaping the answer.
 */
#include "state/position_commands.hpp"

#include <cmath>
#include <utility>

#include "overlay_core/calibration.hpp"
#include "overlay_core/position_parser.hpp"
#include "overlay_core/position_records.hpp"
#include "state/position_records.hpp"
#include "state/position_road.hpp"
#include "commands/registry.hpp"
#include "store/settings_view.hpp"
#include "store/trails.hpp"
#include "store/waypoints.hpp"

namespace thevorn_overlay_lib::state {
namespace {

using LockedWaypoints = base::Guarded<AppState::WaypointList>::Locked<AppState::WaypointList>;

// With the list still locked, so saves and events keep the order of the changes. Fails, having
// saved and announced nothing, when the list grew too large to be stored: the caller undoes its
// change.
base::Status save_and_announce(AppState& state, const LockedWaypoints& list, store::PageEvents& events) {
    // An error returns before the event, so a change that the caller is about to undo is not
    // announced.
    if (auto saved = state.save_waypoints(*list); !saved) return saved;
    events.emit("waypoints://changed", base::OrderedJson(nullptr));
    return base::ok();
}

// Shared end of both add commands: appends the waypoint, saves the list and answers with the
// waypoint's JSON, or with the save's error once the list is as it was before.
base::Result<base::OrderedJson> append_waypoint(AppState& state, store::PageEvents& events, store::Waypoint waypoint) {
    // Built before the move below, because the moved-from waypoint no longer has dependable
    // contents.
    base::OrderedJson answer = store::to_json(waypoint);
    auto list = state.waypoints.lock();
    list->push_back(std::move(waypoint));
    if (auto saved = save_and_announce(state, list, events); !saved) {
        // The lock has been held since the push, so the last element is still the one added here.
        list->pop_back();
        return base::fail(std::move(saved.error()));
    }
    return answer;
}

// The pointer leads into the list's own storage: use it only while the list stays locked and
// nothing is added or removed. With duplicate ids the earliest entry wins; an unknown id gives
// null.
store::Waypoint* first_with_id(AppState::WaypointList& list, std::string_view id) {
    for (auto& waypoint : list) {
        if (waypoint.id == id) return &waypoint;
    }
    return nullptr;
}

}  // namespace

// The use is counted before the position is looked up, so a call that answers null for lack of a
// position counts too.
base::Result<base::OrderedJson> add_waypoint_here(AppState& state, store::PageEvents& events, std::string name) {
    events.count_feature("waypoint_add");
    // The lambda returns the sample by value, so its coordinates can be used after the tracker's
    // lock is released. That keeps the tracker and waypoint locks from being held together here.
    const auto last = state.tracker.with([](const overlay_core::MoveTracker& tracker) { return tracker.last(); });
    if (!last) return base::OrderedJson(nullptr);
    return append_waypoint(state, events, store::Waypoint::create(std::move(name), last->x, last->y, last->z));
}

base::Result<base::OrderedJson> add_waypoint_at_pixel(AppState& state, store::PageEvents& events, double px,
                                                      double py, std::string name) {
    events.count_feature("waypoint_add");
    // The pixel is converted and checked before the list is touched, so a rejected point needs no
    // undo.
    auto waypoint = store::waypoint_at_pixel(std::move(name), px, py, store::current_map_source(*state.settings));
    if (!waypoint) return base::fail(std::move(waypoint.error()));
    return append_waypoint(state, events, std::move(*waypoint));
}

bool delete_waypoint(AppState& state, store::PageEvents& events, std::string_view id) {
    auto list = state.waypoints.lock();
    const auto before = list->size();
    std::erase_if(*list, [id](const store::Waypoint& waypoint) { return waypoint.id == id; });
    // An unchanged size means that no entry had the id: nothing is counted, saved or announced. If
    // two of five entries share the id, the size drops from 5 to 3 and both go with one save and
    // one event.
    if (list->size() == before) return false;
    events.count_feature("waypoint_delete");
    // A smaller list always fits.
    [[maybe_unused]] auto saved = save_and_announce(state, list, events);
    return true;
}

base::Result<bool> rename_waypoint(AppState& state, store::PageEvents& events, std::string_view id, std::string name) {
    auto list = state.waypoints.lock();
    store::Waypoint* waypoint = first_with_id(*list, id);
    if (waypoint == nullptr) return false;
    // After the swap the parameter holds the old name, which serves as the undo copy. Renaming
    // "Camp" to "Nest" leaves "Camp" in the parameter, and a refused save moves it back. The
    // pointer stays valid because the list is locked and its size does not change.
    std::swap(waypoint->name, name);
    if (auto saved = save_and_announce(state, list, events); !saved) {
        waypoint->name = std::move(name);
        return base::fail(std::move(saved.error()));
    }
    return true;
}

base::Result<bool> set_waypoint_color(AppState& state, store::PageEvents& events, std::string_view id,
                                      std::optional<std::string> color) {
    auto list = state.waypoints.lock();
    store::Waypoint* waypoint = first_with_id(*list, id);
    if (waypoint == nullptr) return false;
    // Same undo by swap as in the rename. An empty optional clears the colour, and the parameter
    // then keeps the old colour, or none, for a refused save.
    std::swap(waypoint->color, color);
    if (auto saved = save_and_announce(state, list, events); !saved) {
        waypoint->color = std::move(color);
        return base::fail(std::move(saved.error()));
    }
    return true;
}

base::OrderedJson list_waypoints(AppState& state) {
    base::OrderedJson answer = base::OrderedJson::array();
    auto list = state.waypoints.lock();
    for (const auto& waypoint : *list) answer.push_back(store::to_json(waypoint));
    return answer;
}

base::OrderedJson list_waypoints_px(AppState& state) {
    // The settings lock is taken and released before the waypoint lock.
    const auto& calibration = store::selected_calibration(*state.settings);
    base::OrderedJson answer = base::OrderedJson::array();
    auto list = state.waypoints.lock();
    for (const auto& waypoint : *list) answer.push_back(store::to_json(waypoint, calibration));
    return answer;
}

base::OrderedJson nearest_waypoint(AppState& state) {
    // The one place that holds two locks: tracker first, then waypoints.
    auto tracker = state.tracker.lock();
    auto list = state.waypoints.lock();
    // Checked with the tracker locked, and the lock stays until the return, so all bearings below
    // are measured from this one position.
    if (!tracker->last()) return nullptr;
    const store::Waypoint* best = nullptr;
    overlay_core::Bearing best_bearing;
    for (const auto& waypoint : *list) {
        const auto bearing = tracker->bearing_to(waypoint.x, waypoint.y);
        // A distance that is not a number would win or lose every comparison by accident.
        if (!bearing || !std::isfinite(bearing->distance_m)) continue;
        // Strictly greater, so the earlier waypoint wins a tie: distances 120, 80 and 80 choose
        // the second entry. The pointer kept here stays valid because the list is locked until the
        // answer is built.
        if (best == nullptr || best_bearing.distance_m > bearing->distance_m) {
            best = &waypoint;
            best_bearing = *bearing;
        }
    }
    if (best == nullptr) return nullptr;
    return overlay_core::to_json(overlay_core::make_waypoint_bearing(best->id, best->name, best_bearing));
}

base::OrderedJson get_current_trail(AppState& state) { return to_json(current_trail(state)); }

base::OrderedJson get_previous_trail(AppState& state) {
    const auto& calibration = store::selected_calibration(*state.settings);
    // The path is copied out: the file is read without holding the lock.
    const auto path = state.previous_trail.with([](const auto& previous) { return previous; });
    // No previous trail gives the empty record with both lists present, not null.
    if (!path) return to_json(empty_trail());
    std::vector<std::vector<PointPair>> segments;
    for (const auto& segment : store::read_trail_file(*path)) {
        std::vector<PointPair> points;
        points.reserve(segment.size());
        // Only x and y are kept, which selects the trail_payload overload for point pairs. Segment
        // borders are carried over one to one, so separate stretches are not joined.
        for (const auto& point : segment) points.push_back({point.x, point.y});
        segments.push_back(std::move(points));
    }
    return to_json(trail_payload(segments, calibration));
}

base::OrderedJson clear_trail(AppState& state, store::PageEvents& events) {
    // The three parts are locked one after another, never together, and the event goes out after
    // the last lock is released.
    state.tracker.with([](TrailTracker& tracker) { tracker.reset_trail(); });
    state.previous_trail.with([](auto& previous) { previous.reset(); });
    state.trail_file.with([](auto& file) {
        // Points already written stay in the file; the break only separates them from the points
        // that follow. There is no writer when trails were off at start.
        if (file) file->append_break();
    });
    events.emit("trail://changed", to_json(empty_trail()));
    return nullptr;
}

base::OrderedJson resolve_coordinates(AppState& state, store::PageEvents& events, std::string_view text) {
    const auto parsed = overlay_core::parse_position(text, store::number_format(*state.settings));
    // Text that does not parse answers null and is not counted as a use.
    if (!parsed) return nullptr;
    events.count_feature("coord_resolve");
    return overlay_core::to_json(overlay_core::resolve_position(parsed->x, parsed->y, store::selected_calibration(*state.settings)));
}

// The two-element array is x first, then y, the same order as the pixel arguments.
std::array<double, 2> maproom_px_to_world(AppState& state, double px, double py) {
    const auto world = overlay_core::px_to_game(store::selected_calibration(*state.settings), px, py);
    return {world.x, world.y};
}

// The names in keys follow the order of the lambda's decoded parameters, after the handles and the
// state. Change both together, or an argument ends up under the wrong name.
void register_position_commands(commands::Registry& registry) {
    using commands::AppHandle;
    using commands::keys;
    using commands::Mode;
    using Events = AppHandle<store::PageEvents>;

    // ---- waypoints ----
    registry.add<Mode::Sync>("add_waypoint_here", keys("name"), [](Events app, AppState& state, std::string name) {
        return add_waypoint_here(state, *app, std::move(name));
    });
    registry.add<Mode::Sync>("add_waypoint_at_pixel", keys("px", "py", "name"),
                             [](Events app, AppState& state, double px, double py, std::string name) {
                                 return add_waypoint_at_pixel(state, *app, px, py, std::move(name));
                             });
    registry.add<Mode::Sync>("delete_waypoint", keys("id"), [](Events app, AppState& state, std::string id) {
        // The id string belongs to the lambda's parameter and outlives the call, so passing it on
        // as a view is sound.
        return delete_waypoint(state, *app, id);
    });
    registry.add<Mode::Sync>("rename_waypoint", keys("id", "name"),
                             [](Events app, AppState& state, std::string id, std::string name) {
                                 return rename_waypoint(state, *app, id, std::move(name));
                             });
    registry.add<Mode::Sync>("set_waypoint_color", keys("id", "color"),
                             [](Events app, AppState& state, std::string id, std::optional<std::string> color) {
                                 return set_waypoint_color(state, *app, id, std::move(color));
                             });
    registry.add<Mode::Sync>("list_waypoints", [](AppState& state) { return list_waypoints(state); });
    registry.add<Mode::Sync>("list_waypoints_px", [](AppState& state) { return list_waypoints_px(state); });
    registry.add<Mode::Sync>("nearest_waypoint", [](AppState& state) { return nearest_waypoint(state); });

    // ---- position and trails ----
    registry.add<Mode::Sync>("get_current_position", [](AppState& state) -> base::OrderedJson {
        // An empty optional becomes JSON null, so callers can tell "no position yet" from a
        // position at zero.
        const auto position = get_current_position(state);
        return position ? to_json(*position) : base::OrderedJson(nullptr);
    });
    registry.add<Mode::Sync>("get_current_trail", [](AppState& state) { return get_current_trail(state); });
    registry.add<Mode::Sync>("get_previous_trail", [](AppState& state) { return get_previous_trail(state); });
    // The body returns nothing, so the null that clear_trail answers is dropped here.
    registry.add<Mode::Sync>("clear_trail", [](Events app, AppState& state) { clear_trail(state, *app); });

    // ---- coordinates ----
    registry.add<Mode::Sync>("resolve_coordinates", keys("text"),
                             [](commands::Use<store::PageEvents> events, AppState& state, std::string text) {
                                 return resolve_coordinates(state, *events, text);
                             });
    registry.add<Mode::Sync>("maproom_px_to_world", keys("px", "py"),
                             [](AppHandle<AppState> app, double px, double py) { return maproom_px_to_world(*app, px, py); });
}

}  // namespace thevorn_overlay_lib::state
