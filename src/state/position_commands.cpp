#include "state/position_commands.hpp"

#include <cmath>
#include <utility>

#include "overlay_core/calibration.hpp"
#include "overlay_core/position_parser.hpp"
#include "overlay_core/position_records.hpp"
#include "state/position_records.hpp"
#include "state/position_road.hpp"
#include "commands/registry.hpp"
#include "store/settings_patch.hpp"
#include "store/trails.hpp"
#include "store/waypoints.hpp"

namespace thevorn_overlay_lib::state {
namespace {

overlay_core::MapSource selected_source(AppState& state) { return store::current_map_source(*state.settings); }

// Called with the waypoint lock held, so saves and events keep the order of the changes.
void save_and_announce(AppState& state, store::PageEvents& events) {
    state.save_waypoints_locked();
    events.emit("waypoints://changed", base::OrderedJson(nullptr));
}

base::OrderedJson append_waypoint(AppState& state, store::PageEvents& events, store::Waypoint waypoint) {
    base::OrderedJson answer = store::serialize_waypoint(waypoint);
    std::lock_guard lock(state.waypoints_mutex);
    state.waypoints.push_back(std::move(waypoint));
    save_and_announce(state, events);
    return answer;
}

store::Waypoint* first_with_id(AppState& state, std::string_view id) {
    for (auto& waypoint : state.waypoints) {
        if (waypoint.id == id) return &waypoint;
    }
    return nullptr;
}

}  // namespace

base::OrderedJson add_waypoint_here(AppState& state, store::PageEvents& events, std::string name) {
    events.count_feature("waypoint_add");
    std::optional<overlay_core::TrackSample> last;
    {
        std::lock_guard lock(state.tracker_mutex);
        last = state.tracker.last();
    }
    if (!last) return nullptr;
    return append_waypoint(state, events, store::Waypoint::create(std::move(name), last->x, last->y, last->z));
}

base::Result<base::OrderedJson> add_waypoint_at_pixel(AppState& state, store::PageEvents& events, double px,
                                                      double py, std::string name) {
    events.count_feature("waypoint_add");
    auto waypoint = store::waypoint_at_pixel(std::move(name), px, py, selected_source(state));
    if (!waypoint) return base::fail(std::move(waypoint.error()));
    return append_waypoint(state, events, std::move(*waypoint));
}

bool delete_waypoint(AppState& state, store::PageEvents& events, std::string_view id) {
    std::lock_guard lock(state.waypoints_mutex);
    const auto before = state.waypoints.size();
    std::erase_if(state.waypoints, [id](const store::Waypoint& waypoint) { return waypoint.id == id; });
    if (state.waypoints.size() == before) return false;
    events.count_feature("waypoint_delete");
    save_and_announce(state, events);
    return true;
}

bool rename_waypoint(AppState& state, store::PageEvents& events, std::string_view id, std::string name) {
    std::lock_guard lock(state.waypoints_mutex);
    store::Waypoint* waypoint = first_with_id(state, id);
    if (waypoint == nullptr) return false;
    waypoint->name = std::move(name);
    save_and_announce(state, events);
    return true;
}

bool set_waypoint_color(AppState& state, store::PageEvents& events, std::string_view id,
                        std::optional<std::string> color) {
    std::lock_guard lock(state.waypoints_mutex);
    store::Waypoint* waypoint = first_with_id(state, id);
    if (waypoint == nullptr) return false;
    waypoint->color = std::move(color);
    save_and_announce(state, events);
    return true;
}

base::OrderedJson list_waypoints(AppState& state) {
    base::OrderedJson list = base::OrderedJson::array();
    std::lock_guard lock(state.waypoints_mutex);
    for (const auto& waypoint : state.waypoints) list.push_back(store::serialize_waypoint(waypoint));
    return list;
}

base::OrderedJson list_waypoints_px(AppState& state) {
    // The settings lock is taken and released before the waypoint lock.
    const auto& calibration = store::selected_calibration(*state.settings);
    base::OrderedJson list = base::OrderedJson::array();
    std::lock_guard lock(state.waypoints_mutex);
    for (const auto& waypoint : state.waypoints) list.push_back(store::serialize_waypoint_px(waypoint, calibration));
    return list;
}

base::OrderedJson nearest_waypoint(AppState& state) {
    // The one place that holds two locks: tracker first, then waypoints.
    std::lock_guard tracker_lock(state.tracker_mutex);
    std::lock_guard waypoints_lock(state.waypoints_mutex);
    if (!state.tracker.last()) return nullptr;
    const store::Waypoint* best = nullptr;
    overlay_core::Bearing best_bearing;
    for (const auto& waypoint : state.waypoints) {
        const auto bearing = state.tracker.bearing_to(waypoint.x, waypoint.y);
        // A distance that is not a number would win or lose every comparison by accident.
        if (!bearing || !std::isfinite(bearing->distance_m)) continue;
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
    std::lock_guard lock(state.previous_trail_mutex);
    if (!state.previous_trail) return to_json(empty_trail());
    std::vector<std::vector<PointPair>> segments;
    for (const auto& segment : store::read_trail_file(*state.previous_trail)) {
        std::vector<PointPair> points;
        points.reserve(segment.size());
        for (const auto& point : segment) points.push_back({point.x, point.y});
        segments.push_back(std::move(points));
    }
    return to_json(trail_payload(segments, calibration));
}

base::OrderedJson clear_trail(AppState& state, store::PageEvents& events) {
    {
        std::lock_guard lock(state.tracker_mutex);
        state.tracker.reset_trail();
    }
    {
        std::lock_guard lock(state.previous_trail_mutex);
        state.previous_trail.reset();
    }
    {
        std::lock_guard lock(state.trail_file_mutex);
        if (state.trail_file) state.trail_file->append_break();
    }
    events.emit("trail://changed", to_json(empty_trail()));
    return nullptr;
}

base::OrderedJson resolve_coordinates(AppState& state, store::PageEvents& events, std::string_view text) {
    std::string format;
    {
        std::lock_guard lock(state.settings->mutex);
        const auto& tree = state.settings->tree;
        if (tree.is_object()) {
            if (const auto it = tree.find("number_format"); it != tree.end() && it->is_string()) {
                format = it->get<std::string>();
            }
        }
    }
    const auto parsed = overlay_core::parse_position(text, overlay_core::number_format_from_setting(format));
    if (!parsed) return nullptr;
    events.count_feature("coord_resolve");
    return overlay_core::to_json(overlay_core::resolve_position(parsed->x, parsed->y, store::selected_calibration(*state.settings)));
}

base::OrderedJson maproom_px_to_world(AppState& state, double px, double py) {
    const auto world = overlay_core::px_to_game(store::selected_calibration(*state.settings), px, py);
    return base::OrderedJson::array({world.x, world.y});
}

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
        const auto position = get_current_position(state);
        return position ? to_json(*position) : base::OrderedJson(nullptr);
    });
    registry.add<Mode::Sync>("get_current_trail", [](AppState& state) { return get_current_trail(state); });
    registry.add<Mode::Sync>("get_previous_trail", [](AppState& state) { return get_previous_trail(state); });
    registry.add<Mode::Sync>("clear_trail", [](Events app, AppState& state) { return clear_trail(state, *app); });

    // ---- coordinates ----
    registry.add<Mode::Sync>("resolve_coordinates", keys("text"),
                             [](commands::Use<store::PageEvents> events, AppState& state, std::string text) {
                                 return resolve_coordinates(state, *events, text);
                             });
    registry.add<Mode::Sync>("maproom_px_to_world", keys("px", "py"),
                             [](AppHandle<AppState> app, double px, double py) { return maproom_px_to_world(*app, px, py); });
}

}  // namespace thevorn_overlay_lib::state
