/*
 * Serves the page commands for waypoints, trails and coordinate conversion on top of the shared
 * application state. Waypoint changes are made under the waypoint lock, then saved and announced
 * before it is released. Answers in map pixels first look up the calibration of the map source
 * chosen in the settings. The tracker supplies the player's last position and the bearings, and
 * each trail command locks just the part it touches. Where there is nothing to answer, most
 * lookups give null, while the lists and trails keep their empty form.
 */
#include "commands/position_commands.hpp"

#include <cmath>
#include <utility>

#include "app/position_pipeline.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/position_parser.hpp"
#include "overlay_core/position_records.hpp"
#include "state/position_records.hpp"
#include "store/settings_patch.hpp"
#include "store/trails.hpp"
#include "store/waypoints.hpp"

namespace thevorn_overlay_lib::commands {
namespace {

overlay_core::MapSource selected_source(state::AppState& state) { return store::current_map_source(*state.settings); }

const overlay_core::MapCalibration& selected_calibration(state::AppState& state) {
    return overlay_core::calibration_for_source(selected_source(state));
}

// Called with the waypoint lock held, so saves and events keep the order of the changes.
void save_and_announce(state::AppState& state, state::RoadOutlets& outlets) {
    // Saved before the event goes out, which carries null rather than the list, so a listener has
    // to ask for the waypoints again.
    state.save_waypoints_locked();
    outlets.emit("waypoints://changed", base::OrderedJson(nullptr));
}

base::OrderedJson append_waypoint(state::AppState& state, state::RoadOutlets& outlets, store::Waypoint waypoint) {
    // Serialized first, since the push below moves the waypoint away.
    base::OrderedJson answer = store::serialize_waypoint(waypoint);
    std::lock_guard lock(state.waypoints_mutex);
    state.waypoints.push_back(std::move(waypoint));
    save_and_announce(state, outlets);
    return answer;
}

// Call with the waypoint lock held and keep it while using the pointer: it points into the vector,
// and a push or erase by another thread could leave it dangling. Should an id occur twice, the
// earliest entry is the one answered.
store::Waypoint* first_with_id(state::AppState& state, std::string_view id) {
    for (auto& waypoint : state.waypoints) {
        if (waypoint.id == id) return &waypoint;
    }
    return nullptr;
}

}  // namespace

base::OrderedJson add_waypoint_here(state::AppState& state, state::RoadOutlets& outlets, std::string name) {
    // Counted before the position is known, so a call that ends in null counts too.
    outlets.bump_feature_counter("waypoint_add");
    std::optional<overlay_core::TrackSample> last;
    {
        // The sample is copied out and the tracker lock released here, so append_waypoint takes
        // the waypoint lock with no other held.
        std::lock_guard lock(state.tracker_mutex);
        last = state.tracker.last();
    }
    if (!last) return nullptr;
    return append_waypoint(state, outlets, store::Waypoint::create(std::move(name), last->x, last->y, last->z));
}

base::Result<base::OrderedJson> add_waypoint_at_pixel(state::AppState& state, state::RoadOutlets& outlets, double px,
                                                      double py, std::string name) {
    outlets.bump_feature_counter("waypoint_add");
    // The pixel is read against the currently selected map source. On failure the error text goes
    // back unchanged and the list stays as it was.
    auto waypoint = store::waypoint_at_pixel(std::move(name), px, py, selected_source(state));
    if (!waypoint) return base::fail(std::move(waypoint.error()));
    return append_waypoint(state, outlets, std::move(*waypoint));
}

bool delete_waypoint(state::AppState& state, state::RoadOutlets& outlets, std::string_view id) {
    std::lock_guard lock(state.waypoints_mutex);
    // Comparing sizes tells whether anything matched. An unknown id answers false without a count,
    // a save or an event. Unlike rename and recolour, which touch the first match, this removes
    // every waypoint with the id.
    const auto before = state.waypoints.size();
    std::erase_if(state.waypoints, [id](const store::Waypoint& waypoint) { return waypoint.id == id; });
    if (state.waypoints.size() == before) return false;
    outlets.bump_feature_counter("waypoint_delete");
    save_and_announce(state, outlets);
    return true;
}

bool rename_waypoint(state::AppState& state, state::RoadOutlets& outlets, std::string_view id, std::string name) {
    std::lock_guard lock(state.waypoints_mutex);
    store::Waypoint* waypoint = first_with_id(state, id);
    if (waypoint == nullptr) return false;
    // A name equal to the old one is still saved and announced; only an unknown id skips both.
    waypoint->name = std::move(name);
    save_and_announce(state, outlets);
    return true;
}

bool set_waypoint_color(state::AppState& state, state::RoadOutlets& outlets, std::string_view id,
                        std::optional<std::string> color) {
    std::lock_guard lock(state.waypoints_mutex);
    store::Waypoint* waypoint = first_with_id(state, id);
    if (waypoint == nullptr) return false;
    // An empty optional removes the waypoint's own colour.
    waypoint->color = std::move(color);
    save_and_announce(state, outlets);
    return true;
}

base::OrderedJson list_waypoints(state::AppState& state) {
    // Built as an array from the start, so having no waypoints answers [] and not null.
    base::OrderedJson list = base::OrderedJson::array();
    std::lock_guard lock(state.waypoints_mutex);
    for (const auto& waypoint : state.waypoints) list.push_back(store::serialize_waypoint(waypoint));
    return list;
}

base::OrderedJson list_waypoints_px(state::AppState& state) {
    // The settings lock is taken and released before the waypoint lock.
    const auto& calibration = selected_calibration(state);
    base::OrderedJson list = base::OrderedJson::array();
    std::lock_guard lock(state.waypoints_mutex);
    for (const auto& waypoint : state.waypoints) list.push_back(store::serialize_waypoint_px(waypoint, calibration));
    return list;
}

base::OrderedJson nearest_waypoint(state::AppState& state) {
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
        // Strictly nearer wins, so a tie keeps the earlier waypoint: distances 120, 80, 80 pick
        // the second. `best` points into the vector and stays valid because the waypoint lock is
        // held until the return.
        if (best == nullptr || best_bearing.distance_m > bearing->distance_m) {
            best = &waypoint;
            best_bearing = *bearing;
        }
    }
    if (best == nullptr) return nullptr;
    return overlay_core::to_json(overlay_core::make_waypoint_bearing(best->id, best->name, best_bearing));
}

base::OrderedJson get_current_trail(state::AppState& state) { return state::to_json(app::current_trail(state)); }

base::OrderedJson get_previous_trail(state::AppState& state) {
    const auto& calibration = selected_calibration(state);
    std::lock_guard lock(state.previous_trail_mutex);
    // Without a previous trail the page gets the same shape as for a real one, just empty.
    if (!state.previous_trail) return state::to_json(state::empty_trail());
    std::vector<std::vector<state::PointPair>> segments;
    // Segments are carried over one by one, not merged, so that a break in the trail is not
    // bridged by a line. Only x and y are kept.
    for (const auto& segment : store::read_trail_file(*state.previous_trail)) {
        std::vector<state::PointPair> points;
        points.reserve(segment.size());
        for (const auto& point : segment) points.push_back({point.x, point.y});
        segments.push_back(std::move(points));
    }
    return state::to_json(state::trail_payload(segments, calibration));
}

base::OrderedJson clear_trail(state::AppState& state, state::RoadOutlets& outlets) {
    {
        // Each of the three blocks frees its mutex before the next begins, so no lock order arises
        // between them. Another thread may therefore see the trail partly cleared until the event
        // below.
        std::lock_guard lock(state.tracker_mutex);
        state.tracker.reset_trail();
    }
    {
        std::lock_guard lock(state.previous_trail_mutex);
        state.previous_trail.reset();
    }
    {
        std::lock_guard lock(state.trail_file_mutex);
        // The trail file, if there is one, is not emptied: it gets a break, which separates later
        // points from those already written.
        if (state.trail_file) state.trail_file->append_break();
    }
    outlets.emit("trail://changed", state::to_json(state::empty_trail()));
    return nullptr;
}

base::OrderedJson resolve_coordinates(state::AppState& state, state::RoadOutlets& outlets, std::string_view text) {
    std::string format;
    {
        // This scope has to end before selected_calibration is called below, because that takes
        // the settings lock itself. When the tree is no object, or the entry is missing or not a
        // string, `format` stays empty and the conversion below picks the number format from that.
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
    // Counted only once the text has parsed, unlike the waypoint additions, which count every
    // attempt.
    outlets.bump_feature_counter("coord_resolve");
    return overlay_core::to_json(overlay_core::resolve_position(parsed->x, parsed->y, selected_calibration(state)));
}

base::OrderedJson maproom_px_to_world(state::AppState& state, double px, double py) {
    // Answers a plain [x, y] pair in game coordinates; the same pixel gives another pair once a
    // different map source is selected.
    const auto world = overlay_core::px_to_game(selected_calibration(state), px, py);
    return base::OrderedJson::array({world.x, world.y});
}

}  // namespace thevorn_overlay_lib::commands
