/*
 * Holds the table of commands as compile-time data and answers lookups on it. Small constexpr
 * helpers build parameter entries, cmd packs them into a CommandSpec, and kCatalogue gathers the
 * results in name order. A static_assert checks order and name length during the build, and
 * find_command leans on both: it rejects by length first, then runs a binary search. What the
 * lookups hand out points into this one constant array, so it stays valid for the whole run, and
 * command_index can work by address.
 */
#include "commands/catalogue.hpp"

#include <algorithm>

namespace thevorn_overlay_lib::commands {
namespace {

// The injected parameters have fixed keys, so they are plain constants; the other kinds need a key
// per command and are functions.
constexpr ParamSpec app{ParamKind::App, "app"};
constexpr ParamSpec state{ParamKind::State, "state"};
// The key is kept as a view and its text is not copied, so it must outlive the table. The string
// literals used below do.
constexpr ParamSpec str(std::string_view key) { return {ParamKind::String, key}; }
constexpr ParamSpec opt_str(std::string_view key) { return {ParamKind::OptString, key}; }
constexpr ParamSpec boolean(std::string_view key) { return {ParamKind::Bool, key}; }
constexpr ParamSpec number(std::string_view key) { return {ParamKind::Number, key}; }
constexpr ParamSpec unsigned_int(std::string_view key) { return {ParamKind::Unsigned, key}; }
constexpr ParamSpec json(std::string_view key) { return {ParamKind::Json, key}; }
constexpr ParamSpec opt_json(std::string_view key) { return {ParamKind::OptJson, key}; }
constexpr ParamSpec points(std::string_view key) { return {ParamKind::Points, key}; }

// Copies the list into the fixed array of the spec and counts as it goes, keeping the order given:
// corvanth_exchange_code reads code before app. Unused slots keep their default value, which looks
// like an App parameter with an empty key, so readers must go through params(), which stops at
// param_count.
constexpr CommandSpec cmd(std::string_view name, Mode mode, std::initializer_list<ParamSpec> params = {}) {
    CommandSpec spec{name, mode, {}, 0};
    // More than kMaxParams entries would write past the array, which a constant expression may not
    // do, so the build stops. add_waypoint_at_pixel uses all five slots and ends with param_count
    // 5.
    for (const ParamSpec& p : params) spec.param_storage[spec.param_count++] = p;
    return spec;
}

constexpr Mode sync = Mode::Sync;
constexpr Mode network = Mode::SyncNetwork;
constexpr Mode async = Mode::Async;

// Keep the entries in byte order when adding one. An underscore sorts before lower-case letters,
// so local_line_add comes before local_lines_clear, and a name that is a prefix of another comes
// first, as get_pois before get_pois_render. kCommandCount must change along with the table: too
// many entries do not compile, and too few leave default entries at the end whose empty names fail
// the length check below.
constexpr std::array<CommandSpec, kCommandCount> kCatalogue{
    cmd("add_waypoint_at_pixel", sync, {app, state, number("px"), number("py"), str("name")}),
    cmd("add_waypoint_here", sync, {app, state, str("name")}),
    cmd("apply_hotkeys", sync, {app, state}),
    cmd("banner_set_interactive", sync, {app, boolean("on")}),
    cmd("check_hotkey_available", sync, {str("spec")}),
    cmd("clear_trail", sync, {app, state}),
    cmd("clock_side_left", sync),
    cmd("corvanth_auth_state", network, {boolean("forceRefresh")}),
    cmd("corvanth_corv_chat", async, {str("message"), opt_str("pageContext")}),
    cmd("corvanth_dino_state", sync),
    cmd("corvanth_exchange_code", network, {str("code"), app}),
    cmd("corvanth_features", async),
    cmd("corvanth_garage", async),
    cmd("corvanth_garage_action", async, {str("action"), opt_str("id")}),
    cmd("corvanth_graveyard", async, {boolean("history")}),
    cmd("corvanth_graveyard_action", async, {str("action"), str("graveId")}),
    cmd("corvanth_login_url", sync),
    cmd("corvanth_logout", network, {app}),
    cmd("corvanth_refresh_live", async, {app}),
    cmd("corvanth_refresh_storage", async, {app, boolean("force")}),
    cmd("corvanth_storage_action", async, {str("action"), str("slot"), opt_str("mode")}),
    cmd("data_status", sync),
    cmd("delete_waypoint", sync, {app, state, str("id")}),
    cmd("feed_send_test", sync, {app}),
    cmd("fetch_data", sync, {app, boolean("force")}),
    cmd("friends_api", async, {str("method"), str("path"), opt_json("body")}),
    cmd("get_basemap_paths", sync, {state}),
    cmd("get_current_position", sync, {state}),
    cmd("get_current_trail", sync, {state}),
    cmd("get_feed_history", sync),
    cmd("get_fullscreen_mode", sync),
    cmd("get_map_info", sync, {state}),
    cmd("get_pois", sync),
    cmd("get_pois_render", sync, {state}),
    cmd("get_previous_trail", sync, {state}),
    cmd("get_settings", sync, {state}),
    cmd("hud_set_edit", sync, {app, boolean("on")}),
    cmd("list_waypoints", sync, {state}),
    cmd("list_waypoints_px", sync, {state}),
    cmd("local_line_add", sync, {app, points("points"), opt_str("color")}),
    cmd("local_lines_clear", sync, {app}),
    cmd("local_lines_px", sync, {app}),
    cmd("maproom_add_line_px", sync, {app, points("points")}),
    cmd("maproom_add_mark", sync, {app, opt_str("label")}),
    cmd("maproom_add_mark_px", sync, {app, number("px"), number("py"), opt_str("label")}),
    cmd("maproom_add_note_px", sync, {app, number("px"), number("py"), str("text")}),
    cmd("maproom_clear_overlays", sync, {app, str("kind")}),
    cmd("maproom_create", sync, {app}),
    cmd("maproom_friends_presence", sync, {app}),
    cmd("maproom_join", sync, {app, str("room")}),
    cmd("maproom_leave", sync, {app}),
    cmd("maproom_px_to_world", sync, {app, number("px"), number("py")}),
    cmd("maproom_remove_overlay", sync, {str("kind"), str("id")}),
    cmd("maproom_send_json", sync, {app, str("payload")}),
    cmd("maproom_set_allow_profiles", sync, {boolean("allow")}),
    cmd("maproom_set_color", sync, {str("color")}),
    cmd("maproom_set_profile_loaded", sync, {str("profileId"), boolean("loaded")}),
    cmd("maproom_state", sync, {app}),
    cmd("maproom_world_to_px", sync, {app, number("lat"), number("long")}),
    cmd("minimap_game_client_rect", sync),
    cmd("minimap_is_expanded", sync),
    cmd("minimap_move_to", sync, {app, number("leftPct"), number("topPct")}),
    cmd("nearest_waypoint", sync, {state}),
    cmd("open_main_tab", sync, {app, str("tab")}),
    cmd("open_trails_folder", sync, {app}),
    cmd("overlay_install_update", async),
    cmd("overlay_update_status", network),
    cmd("patch_settings", sync, {app, json("patch")}),
    cmd("pergaminos_catalog", async),
    cmd("pergaminos_page", async, {str("cat"), opt_str("section"), opt_str("entry"), opt_str("locale")}),
    cmd("rename_waypoint", sync, {app, state, str("id"), str("name")}),
    cmd("resolve_coordinates", sync, {state, str("text")}),
    cmd("set_basemap_source", async, {app, str("source")}),
    cmd("set_minimap_voice_rows", sync, {unsigned_int("rows")}),
    cmd("set_waypoint_color", sync, {app, state, str("id"), opt_str("color")}),
    cmd("submit_crash", sync, {app, str("message"), opt_str("stack")}),
    cmd("submit_feedback", sync, {str("category"), str("body"), opt_str("contact")}),
    cmd("toggle_map_view", sync, {app}),
    cmd("toggle_minimap_expand", sync, {app}),
    cmd("track_feature", sync, {app, str("name")}),
    cmd("voice_set_presence", sync, {app, boolean("active"), opt_str("range")}),
    cmd("voice_set_range", sync, {str("range")}),
    cmd("voice_set_share", sync, {str("field"), boolean("enabled")}),
    cmd("voice_track_ready", sync),
    cmd("vornpilot_apply", sync, {app}),
    cmd("vornpilot_cancel_login", sync, {app}),
    cmd("vornpilot_cdn_asset", async, {app, str("url")}),
    cmd("vornpilot_garage", async),
    cmd("vornpilot_garage_park", async),
    cmd("vornpilot_garage_rename", async, {str("id"), str("name")}),
    cmd("vornpilot_garage_restore", async, {str("id")}),
    cmd("vornpilot_garage_sell", async, {str("id")}),
    cmd("vornpilot_login", async, {app, str("domain")}),
    cmd("vornpilot_logout", sync, {app}),
    cmd("vornpilot_overlay_map", async, {app}),
    cmd("vornpilot_set_cookie", async, {app, str("domain"), str("cookie")}),
    cmd("vornpilot_set_token", async, {app, str("token")}),
    cmd("vornpilot_state", sync, {app}),
    cmd("vornpilot_token_login", async, {app}),
};

// Walks the table once, at compile time, testing each name's length and its order against the
// entry before it.
constexpr bool names_sorted_and_sized() {
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        const std::size_t n = kCatalogue[i].name.size();
        // Both bounds are inclusive: get_pois has exactly 8 characters and
        // maproom_set_allow_profiles exactly 26. A longer or shorter name needs the constants
        // changed too, or find_command would turn it away.
        if (n < kMinCommandNameLength || n > kMaxCommandNameLength) return false;
        // The comparison is strict, so a duplicate fails as well: for two equal names "less than"
        // is false and the check returns false. The first entry has no predecessor and is skipped.
        if (i > 0 && !(kCatalogue[i - 1].name < kCatalogue[i].name)) return false;
    }
    return true;
}
// Turns a misplaced entry into a build error; at run time it would only show as a command that the
// binary search fails to find.
static_assert(names_sorted_and_sized(), "the catalogue must be sorted, unique and 8..26 characters a name");

}  // namespace

// The span is a view of the constant array, so callers own nothing and need not free or copy it.
std::span<const CommandSpec> command_catalogue() { return kCatalogue; }

// Returns a pointer into the table, so the result can be passed on to command_index.
const CommandSpec* find_command(std::string_view name) {
    // A cheap way out before the search: "get_poi" has 7 characters and is refused without a
    // single name comparison. An empty name ends here too.
    if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
    // Finds the first entry whose name is not less than the one asked for, in about seven
    // comparisons for 99 entries. The lambda must order names just as names_sorted_and_sized does.
    const auto it = std::lower_bound(kCatalogue.begin(), kCatalogue.end(), name,
                                     [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
    // The search gives a position even when there is no match. For "get_poisx" it stops at
    // get_previous_trail, and the comparison of names turns that into nullptr. The end test must
    // come first, since end() may not be dereferenced.
    if (it == kCatalogue.end() || it->name != name) return nullptr;
    return &*it;
}

// Subtracts addresses, so spec must be the element in the table itself, as find_command returns
// it; a copy has an unrelated address. The entry for add_waypoint_here gives 1.
std::size_t command_index(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - kCatalogue.data()); }

// A trailing question mark stands for an optional kind, so OptString reads "string?".
std::string_view to_string(ParamKind kind) {
    switch (kind) {
        case ParamKind::App: return "app";
        case ParamKind::State: return "state";
        case ParamKind::String: return "string";
        case ParamKind::OptString: return "string?";
        case ParamKind::Bool: return "boolean";
        case ParamKind::Number: return "number";
        case ParamKind::Unsigned: return "unsigned";
        case ParamKind::Json: return "JSON";
        case ParamKind::OptJson: return "JSON?";
        case ParamKind::Points: return "points";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new kind is left out.
    return "?";
}

std::string_view to_string(Mode mode) {
    switch (mode) {
        case Mode::Sync: return "sync";
        case Mode::SyncNetwork: return "sync (network)";
        case Mode::Async: return "async";
    }
    return "?";
}

}  // namespace thevorn_overlay_lib::commands
