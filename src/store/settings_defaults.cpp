/*
 * Builds the document as it stands before anything is stored. Larger sections come from their own
 * helper and smaller ones are written in place, all joined under one root object. load_settings()
 * merges the stored file over this tree, so a key added here reaches existing users with its
 * default, while a changed default does not replace a value they have stored. Each call builds the
 * tree anew.
 */
#include "store/settings_defaults.hpp"

#include <cstdint>

namespace thevorn_overlay_lib::store {
namespace {

using base::Json;

// Integer defaults are unsigned: the number kind is part of the document.
Json u(std::uint64_t value) { return Json(value); }

// Not for negative positions: -1 passed here would turn into 18446744073709551615.
Json xy(std::uint64_t x, std::uint64_t y) { return Json{{"x", u(x)}, {"y", u(y)}}; }

// The migration in load_settings() writes the same click_to_expand value as here, and looks for
// click_to_expand_default_off in the stored file because this tree always has it. `profiles`
// starts as an empty object, since sync_minimap_profiles() passes over any other kind. The size_px
// of 260 lies in the 180 to 600 range which that sync copies to placements.
Json minimap_defaults() {
    return Json{
        {"visible", true},
        {"require_game", true},
        {"corner", "top-left"},
        {"size_px", u(260)},
        {"margin_px", u(16)},
        {"opacity", 0.85},
        {"radius_m", u(600)},
        {"rotation_mode", "north"},
        {"profiles", Json::object()},
        {"click_through", true},
        {"click_to_expand", false},
        {"click_to_expand_default_off", true},
        {"hotkey_expand", true},
        {"show_tabbar", true},
        {"show_trail", true},
        {"show_waypoints", true},
        {"player_color", "#ffe600"},
        {"arrow_color", "#ffe600"},
        {"poi_size_px", 3.5},
        {"creature_size_px", u(18)},
        {"creature_color", "#d5a858"},
        {"waypoint_size_px", u(4)},
        {"waypoint_color", "#e8a33d"},
        {"friend_size_px", u(6)},
        {"trail_color", "#ffcc55"},
        {"poi_colors",
         Json{{"water", "#4aa8d8"},
              {"saltlick", "#d9a441"},
              {"mudwallow", "#9c7b4f"},
              {"gastrolith", "#b8b8b0"},
              {"food", "#e2664a"},
              {"vornpilot", "#c8e476"}}},
        {"zone_colors",
         Json{{"sanctuary", "#1d4ed8"}, {"patrol", "#b91c1c"}, {"migration", "#15803d"}}},
    };
}

// Also the base under the shared hotkeys file, so an action that file lacks gets its text from
// here. A changed default needs a row in kHotkeyRenames to reach users who have the old text
// stored, as toggle_minimap has for "Ctrl+Alt+M".
Json hotkey_defaults() {
    return Json{
        {"toggle_minimap", "Ctrl+Shift+M"},   {"toggle_minimap_expand", "Ctrl+Alt+E"},
        {"toggle_fullmap", ""},               {"toggle_map_view", ""},
        {"open_fullmap", "Ctrl+Alt+G"},       {"center_fullmap", "Ctrl+Alt+H"},
        {"toggle_voice_mute", "Ctrl+Alt+V"},  {"toggle_click_through", "Ctrl+Alt+C"},
        {"mark_here", "Ctrl+Alt+B"},          {"opacity_up", "Ctrl+Alt+Up"},
        {"opacity_down", "Ctrl+Alt+Down"},    {"zoom_in", "Ctrl+Alt+Right"},
        {"zoom_out", "Ctrl+Alt+Left"},        {"toggle_quests", "Ctrl+Alt+Q"},
        {"reload_ui", "Ctrl+Shift+F5"},
    };
}

// Sections merge key by key: a stored file that names only "patrol" leaves the other twelve layers
// as they are here.
Json layer_defaults() {
    return Json{
        {"water", true},       {"sanctuary", false}, {"migration", false}, {"saltlick", true},
        {"mudwallow", true},   {"gastrolith", false}, {"food", false},     {"patrol", false},
        {"region", true},      {"landmark", false},  {"animal", true},     {"freshwater", false},
        {"vornpilot", false},
    };
}

// `show`, `colors` and `pos` are keyed by the same six names, so a new gauge needs an entry in
// each. `size` is written 1.0 to stay a float; u(1) would change its number kind.
Json hud_defaults() {
    return Json{
        {"enabled", true},
        {"alert_low", true},
        {"nutrients_enabled", false},
        {"size", 1.0},
        {"show",
         Json{{"stamina", true},
              {"hunger", true},
              {"thirst", true},
              {"protein", true},
              {"carb", true},
              {"lipid", true}}},
        {"colors",
         Json{{"stamina", "#a3e635"},
              {"hunger", "#ef4444"},
              {"thirst", "#3b82f6"},
              {"protein", "#fb923c"},
              {"carb", "#a855f7"},
              {"lipid", "#22d3ee"}}},
        {"pos",
         Json{{"stamina", xy(192, 171)},
              {"thirst", xy(255, 155)},
              {"hunger", xy(232, 112)},
              {"lipid", xy(272, 107)},
              {"protein", xy(257, 76)},
              {"carb", xy(286, 74)}}},
    };
}

// The position is signed because u() cannot hold -1. `enabled` and the marker agree with what the
// migration in load_settings() sets, so a document saved from these defaults is not migrated
// again.
Json clock_defaults() {
    return Json{
        {"enabled", true},
        {"war_overlay_default_v1", true},
        {"header", false},
        {"notifications",
         Json{{"enabled", true},
              {"entry_window", true},
              {"under_attack", true},
              {"pvp_locked", true},
              {"cooldown", true},
              {"capture", true}}},
        {"width_px", u(250)},
        {"height_px", u(160)},
        {"font_size_px", u(9)},
        {"opacity", 0.55},
        {"pos", Json{{"x", std::int64_t{-1}}, {"y", std::int64_t{-1}}}},
    };
}

// `categories` and `colors` share the same eight keys, so a new category needs an entry in both.
Json feed_defaults() {
    return Json{
        {"enabled", true},
        {"duration_s", u(6)},
        {"opacity", 0.92},
        {"sound", false},
        {"categories",
         Json{{"economy", true},
              {"quest", true},
              {"clan", true},
              {"territory", true},
              {"combat", true},
              {"event", true},
              {"server", true},
              {"dino", true}}},
        {"colors",
         Json{{"economy", "#4ade80"},
              {"quest", "#60a5fa"},
              {"clan", "#fb923c"},
              {"territory", "#2dd4bf"},
              {"combat", "#f87171"},
              {"event", "#c084fc"},
              {"server", "#9ca3af"},
              {"dino", "#facc15"}}},
    };
}

}  // namespace

// load_settings() calls this twice: for the document, then for an untouched set of hotkeys once
// stored values have gone into the first.
base::Json default_settings() {
    Json root = Json::object();
    root["minimap"] = minimap_defaults();
    root["hotkeys"] = hotkey_defaults();
    root["layers"] = layer_defaults();
    root["map"] = Json{{"zone_labels", true}, {"basemap", "kestrow"}};
    root["trail"] = Json{{"enabled", true},
                         {"break_after_minutes", u(15)},
                         {"break_after_metres", u(200)},
                         {"min_node_distance_m", u(5)}};
    root["alerts"] = Json{{"voice_disconnected", true},
                          {"nearby_creature", false},
                          {"state_changes", true},
                          {"nearby_radius_m", u(250)}};
    root["hud"] = hud_defaults();
    root["clock"] = clock_defaults();
    root["feed"] = feed_defaults();
    root["telemetry"] = Json{{"enabled", false}};
    root["number_format"] = "auto";
    root["language"] = "es";
    root["vornpilot"] = Json{{"enabled", false},
                             {"auth_mode", "legacy"},
                             {"domain", kDefaultVornpilotDomain},
                             {"poll_interval_s", u(10)},
                             {"use_map_position", false},
                             {"map_pref_user_set", false},
                             {"show_overlay_panel", true},
                             {"show_quests_panel", true}};
    root["voice"] = Json{{"ptt_key", "F8"}, {"range", "normal"}};
    // The quests panel is on and its marker is true, the same pair the migration in
    // load_settings() writes into an older document.
    root["corvanth"] = Json{{"dino_enabled", true},
                            {"use_map_position", true},
                            {"show_overlay_panel", true},
                            {"show_quests_panel", true},
                            {"prime_panel_default_enabled_v1", true},
                            {"poll_interval_s", u(3)}};
    root["poll"] =
        Json{{"clipboard_ms", u(400)}, {"game_rect_ms", u(1000)}, {"topmost_ms", u(2000)}};
    return root;
}

}  // namespace thevorn_overlay_lib::store
