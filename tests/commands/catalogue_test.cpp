/*
 * Pins the table of commands that the pages call: the names, how each runs, the order and kinds of
 * its parameters, and the kind of its answer. Most tests read the catalogue directly and compare
 * it with expected rows; others go through the registry, a harness or a headless app to check that
 * lookups, bodies and errors agree with it. Adding, renaming or reordering a command means
 * updating the expected rows and the fixed counts together, since several tests depend on the same
 * totals.
 */
#include "commands/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "app/command_binding.hpp"
#include "commands_test_support.hpp"
#include "../app/headless_app.hpp"

namespace {

using namespace commands_test;
using cmd::Mode;
using cmd::ParamKind;

// Writes a parameter list as one line for comparison. App and state are injected rather than read
// from the payload, so they appear by key alone; the rest appear as key and kind. rename_waypoint,
// for instance, gives "app, state, id: string, name: string", and a command without parameters
// gives an empty string.
std::string params_text(const cmd::CommandSpec& spec) {
    std::string out;
    for (const auto& p : spec.params()) {
        if (!out.empty()) out += ", ";
        if (p.kind == ParamKind::App || p.kind == ParamKind::State) {
            out += p.key;
        } else {
            out += std::string(p.key) + ": " + std::string(cmd::to_string(p.kind));
        }
    }
    return out;
}

TEST(CommandCatalogue, HoldsNinetyNineCommandsSplitSyncAndAsync) {
    const auto catalogue = command_catalogue();
    ASSERT_EQ(catalogue.size(), 99U);
    std::size_t sync = 0;
    std::vector<std::string_view> network;
    for (const auto& spec : catalogue) {
        // The network mode counts as synchronous here, so its four commands are part of the 74 and
        // not a third group; 74 and 25 make up the 99.
        if (!cmd::is_async(spec.mode)) ++sync;
        if (spec.mode == Mode::SyncNetwork) network.push_back(spec.name);
        // The shortest and longest names in the table, such as get_pois with 8 characters and
        // maproom_set_profile_loaded with 26. The tests for near misses build names of 7 and 27
        // characters on the strength of these bounds, so a name outside them would need changes
        // there too.
        EXPECT_GE(spec.name.size(), 8U);
        EXPECT_LE(spec.name.size(), 26U);
    }
    EXPECT_EQ(sync, 74U);
    EXPECT_EQ(catalogue.size() - sync, 25U);
    EXPECT_EQ(network, (std::vector<std::string_view>{"corvanth_auth_state", "corvanth_exchange_code",
                                                       "corvanth_logout", "overlay_update_status"}));
}

// Rows whose parameter order the pages depend on (an error names the first failing key).
TEST(CommandCatalogue, ParametersComeInReadingOrder) {
    // Order matters beyond style: corvanth_exchange_code reads code before app, so a missing code
    // is reported before the handle is looked at. A question mark after a kind marks a parameter
    // that may be absent.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"add_waypoint_at_pixel", "app, state, px: number, py: number, name: string"},
        {"corvanth_exchange_code", "code: string, app"},
        {"rename_waypoint", "app, state, id: string, name: string"},
        {"friends_api", "method: string, path: string, body: JSON?"},
        {"local_line_add", "app, points: points, color: string?"},
        {"pergaminos_page", "cat: string, section: string?, entry: string?, locale: string?"},
        {"set_minimap_voice_rows", "rows: unsigned"},
        {"patch_settings", "app, patch: JSON"},
        {"maproom_set_profile_loaded", "profileId: string, loaded: boolean"},
        {"minimap_move_to", "app, leftPct: number, topPct: number"},
        {"clock_side_left", ""},
    };
    for (const auto& [name, params] : rows) {
        const auto* spec = find_command(name);
        // Stops the test here for an unknown name, because the next line dereferences the pointer.
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(params_text(*spec), params) << name;
    }
}

// The whole table as the pages rely on it: every name, its mode and its parameters in reading
// order. The declarations are spread over the modules that serve the commands; this is the one
// place that shows them together.
TEST(CommandCatalogue, EveryRowHasItsModeAndParameters) {
    struct Row {
        std::string_view name;
        std::string_view mode;
        std::string_view params;
    };
    // The rows are compared with the catalogue by position, so they must stand in the catalogue's
    // own order, which is alphabetical. A new command goes in at its sorted place; put at the end,
    // it would make the rows after its proper place fail as well.
    const Row rows[] = {
        {"add_waypoint_at_pixel", "sync", "app, state, px: number, py: number, name: string"},
        {"add_waypoint_here", "sync", "app, state, name: string"},
        {"apply_hotkeys", "sync", "app, state"},
        {"banner_set_interactive", "sync", "app, on: boolean"},
        {"check_hotkey_available", "sync", "spec: string"},
        {"clear_trail", "sync", "app, state"},
        {"clock_side_left", "sync", ""},
        {"corvanth_auth_state", "sync (network)", "forceRefresh: boolean"},
        {"corvanth_corv_chat", "async", "message: string, pageContext: string?"},
        {"corvanth_dino_state", "sync", ""},
        {"corvanth_exchange_code", "sync (network)", "code: string, app"},
        {"corvanth_features", "async", ""},
        {"corvanth_garage", "async", ""},
        {"corvanth_garage_action", "async", "action: string, id: string?"},
        {"corvanth_graveyard", "async", "history: boolean"},
        {"corvanth_graveyard_action", "async", "action: string, graveId: string"},
        {"corvanth_login_url", "sync", ""},
        {"corvanth_logout", "sync (network)", "app"},
        {"corvanth_refresh_live", "async", "app"},
        {"corvanth_refresh_storage", "async", "app, force: boolean"},
        {"corvanth_storage_action", "async", "action: string, slot: string, mode: string?"},
        {"data_status", "sync", ""},
        {"delete_waypoint", "sync", "app, state, id: string"},
        {"feed_send_test", "sync", "app"},
        {"fetch_data", "sync", "app, force: boolean"},
        {"friends_api", "async", "method: string, path: string, body: JSON?"},
        {"get_basemap_paths", "sync", "state"},
        {"get_current_position", "sync", "state"},
        {"get_current_trail", "sync", "state"},
        {"get_feed_history", "sync", ""},
        {"get_fullscreen_mode", "sync", ""},
        {"get_map_info", "sync", "state"},
        {"get_pois", "sync", ""},
        {"get_pois_render", "sync", "state"},
        {"get_previous_trail", "sync", "state"},
        {"get_settings", "sync", "state"},
        {"hud_set_edit", "sync", "app, on: boolean"},
        {"list_waypoints", "sync", "state"},
        {"list_waypoints_px", "sync", "state"},
        {"local_line_add", "sync", "app, points: points, color: string?"},
        {"local_lines_clear", "sync", "app"},
        {"local_lines_px", "sync", "app"},
        {"maproom_add_line_px", "sync", "app, points: points"},
        {"maproom_add_mark", "sync", "app, label: string?"},
        {"maproom_add_mark_px", "sync", "app, px: number, py: number, label: string?"},
        {"maproom_add_note_px", "sync", "app, px: number, py: number, text: string"},
        {"maproom_clear_overlays", "sync", "app, kind: string"},
        {"maproom_create", "sync", "app"},
        {"maproom_friends_presence", "sync", "app"},
        {"maproom_join", "sync", "app, room: string"},
        {"maproom_leave", "sync", "app"},
        {"maproom_px_to_world", "sync", "app, px: number, py: number"},
        {"maproom_remove_overlay", "sync", "kind: string, id: string"},
        {"maproom_send_json", "sync", "app, payload: string"},
        {"maproom_set_allow_profiles", "sync", "allow: boolean"},
        {"maproom_set_color", "sync", "color: string"},
        {"maproom_set_profile_loaded", "sync", "profileId: string, loaded: boolean"},
        {"maproom_state", "sync", "app"},
        {"maproom_world_to_px", "sync", "app, lat: number, long: number"},
        {"minimap_game_client_rect", "sync", ""},
        {"minimap_is_expanded", "sync", ""},
        {"minimap_move_to", "sync", "app, leftPct: number, topPct: number"},
        {"nearest_waypoint", "sync", "state"},
        {"open_main_tab", "sync", "app, tab: string"},
        {"open_trails_folder", "sync", "app"},
        {"overlay_install_update", "async", ""},
        {"overlay_update_status", "sync (network)", ""},
        {"patch_settings", "sync", "app, patch: JSON"},
        {"pergaminos_catalog", "async", ""},
        {"pergaminos_page", "async", "cat: string, section: string?, entry: string?, locale: string?"},
        {"rename_waypoint", "sync", "app, state, id: string, name: string"},
        {"resolve_coordinates", "sync", "state, text: string"},
        {"set_basemap_source", "async", "app, source: string"},
        {"set_minimap_voice_rows", "sync", "rows: unsigned"},
        {"set_waypoint_color", "sync", "app, state, id: string, color: string?"},
        {"submit_crash", "sync", "app, message: string, stack: string?"},
        {"submit_feedback", "sync", "category: string, body: string, contact: string?"},
        {"toggle_map_view", "sync", "app"},
        {"toggle_minimap_expand", "sync", "app"},
        {"track_feature", "sync", "app, name: string"},
        {"voice_set_presence", "sync", "app, active: boolean, range: string?"},
        {"voice_set_range", "sync", "range: string"},
        {"voice_set_share", "sync", "field: string, enabled: boolean"},
        {"voice_track_ready", "sync", ""},
        {"vornpilot_apply", "sync", "app"},
        {"vornpilot_cancel_login", "sync", "app"},
        {"vornpilot_cdn_asset", "async", "app, url: string"},
        {"vornpilot_garage", "async", ""},
        {"vornpilot_garage_park", "async", ""},
        {"vornpilot_garage_rename", "async", "id: string, name: string"},
        {"vornpilot_garage_restore", "async", "id: string"},
        {"vornpilot_garage_sell", "async", "id: string"},
        {"vornpilot_login", "async", "app, domain: string"},
        {"vornpilot_logout", "sync", "app"},
        {"vornpilot_overlay_map", "async", "app"},
        {"vornpilot_set_cookie", "async", "app, domain: string, cookie: string"},
        {"vornpilot_set_token", "async", "app, token: string"},
        {"vornpilot_state", "sync", "app"},
        {"vornpilot_token_login", "async", "app"},
    };
    const auto catalogue = command_catalogue();
    // Checked before the loop because the loop indexes both lists with the same counter; with
    // fewer rows than commands it would read past the end of the table.
    ASSERT_EQ(std::size(rows), catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        EXPECT_EQ(catalogue[i].name, rows[i].name);
        EXPECT_EQ(cmd::to_string(catalogue[i].mode), rows[i].mode) << rows[i].name;
        EXPECT_EQ(params_text(catalogue[i]), rows[i].params) << rows[i].name;
    }
}

// The answer kinds the bodies' types give, which the page contract carries: the rows whose
// answer the pages check by kind.
TEST(CommandCatalogue, AnswerKindsComeFromTheBodies) {
    // The kind follows from what the body returns. A body with nothing to report gives "null", a
    // pair of coordinates gives "[number, number]", and a number that may be missing gives
    // "number?". Changing a body's return type can therefore change this contract without any edit
    // to the declaration.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"maproom_world_to_px", "[number, number]"},
        {"maproom_px_to_world", "[number, number]"},
        {"check_hotkey_available", "boolean"},
        {"toggle_minimap_expand", "boolean"},
        {"get_fullscreen_mode", "number?"},
        {"corvanth_login_url", "string"},
        {"vornpilot_cdn_asset", "string"},
        {"clear_trail", "null"},
        {"fetch_data", "null"},
        {"set_basemap_source", "null"},
        {"corvanth_storage_action", "JSON"},
        {"get_map_info", "JSON"},
    };
    for (const auto& [name, kind] : rows) {
        const auto* spec = find_command(name);
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(cmd::to_string(spec->answer), kind) << name;
    }
}

TEST(CommandCatalogue, EveryCommandHasExactlyOneBodyEntry) {
    // Three checks together prove a one-to-one match: each declared body belongs to a known
    // command, no name is declared twice, and the number of distinct names equals the size of the
    // catalogue. With the first two alone, a command without a body would go unnoticed.
    const auto names = app::command_registry()->declared_names();
    std::set<std::string_view> seen;
    for (auto name : names) {
        EXPECT_NE(find_command(name), nullptr) << name << " is not a command";
        EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
    }
    EXPECT_EQ(seen.size(), command_catalogue().size());
}

// Names that look like commands but are not, each with the reason it must not match.
std::vector<std::string> near_misses(std::string_view name) {
    std::string letter_off(name);
    // Swaps the last letter for x, or for y where it already is x, so the result differs from the
    // name in each case: get_pois becomes get_poix, and local_lines_px becomes local_lines_py.
    letter_off.back() = letter_off.back() == 'x' ? 'y' : 'x';
    std::string upper(name);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    std::string hyphen(name);
    // Relies on the name having an underscore, as the names in the catalogue do. Without one, find
    // returns npos and the index would be out of range.
    hyphen[hyphen.find('_')] = '-';
    std::string long_name(name);
    // Names have at most 26 characters, so padding to 27 adds at least one letter: get_pois gets
    // nineteen of them. A longer name would be left alone or cut instead.
    long_name.resize(27, 'a');
    // The first seven characters are always a strict prefix, since no name is shorter than eight;
    // get_pois gives get_poi. The copy with a trailing space checks that names are not trimmed.
    return {letter_off, upper, std::string(name) + " ", hyphen, std::string(name.substr(0, 7)), long_name};
}

TEST(CommandCatalogue, OnlyExactNamesMatchThroughTheBridge) {
    shell::Builder builder;
    // The dispatcher is shared because the handler given to the app uses it while the test keeps
    // its own handle, needed at the end to shut the pool down.
    auto dispatcher = std::make_shared<cmd::CommandDispatcher>(app::command_registry(), base_services().table(),
                                                               std::make_shared<cmd::BlockingPool>("bridge-test"));
    // The handler has to be installed before the builder is moved into the app on the next line;
    // after that the builder is no longer usable here.
    builder.invoke_handler(app::shell_command_handler(dispatcher));
    auto [backend, app] = app_test::start_headless_app(std::move(builder));
    ASSERT_TRUE(app);

    for (const auto& spec : command_catalogue()) {
        ASSERT_NE(find_command(spec.name), nullptr);
        for (const std::string& miss : near_misses(spec.name)) {
            if (find_command(miss) != nullptr) continue;  // another command's real name
            auto answer = backend->invoke(*app, "main", miss);
            // Asserted rather than expected because the next line reads the error, which exists
            // just on failure.
            ASSERT_FALSE(answer.has_value()) << miss;
            EXPECT_EQ(answer.error(), "Command " + miss + " not found");
        }
    }
    // A real name is served: a small command answers its value, an argument error its text.
    EXPECT_EQ(backend->invoke(*app, "main", "clock_side_left").value(), base::Json(false));
    EXPECT_EQ(backend->invoke(*app, "main", "corvanth_graveyard").error(), missing("history", "corvanth_graveyard"));
    // The async call above started the pool, so it is stopped here, while the app and backend
    // still exist.
    dispatcher->pool().shutdown();
}

TEST(CommandCatalogue, SevenAndTwentySevenCharacterNamesNeverMatch) {
    // Names just outside the range of lengths, and names built from real ones. get_poi is get_pois
    // without its last letter, and vornpilot_garage_restore_xy has 27 characters.
    // corvanth_graveyard_action_ has 26, which is a permitted length, so what must rule it out is
    // its trailing underscore and not its size.
    for (const char* name : {"get_poi", "abcdefg", "vornpilot_garage_restore_xy", "corvanth_graveyard_action_"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
}

// Every command with a payload parameter refuses an empty payload on its first such key.
TEST(CommandCatalogue, EmptyPayloadIsRefusedOnTheFirstPayloadParameter) {
    Harness h;
    std::size_t checked = 0;
    for (const auto& spec : command_catalogue()) {
        const auto params = spec.params();
        // Finds the first parameter that must be in the payload. App and state are passed over
        // because they are injected, and the optional kinds because an absent key is a valid value
        // for them. For rename_waypoint this skips app and state and stops at id. A new required
        // kind has to be added to this list, or commands that use it would be missed.
        const auto first = std::find_if(params.begin(), params.end(), [](const cmd::ParamSpec& p) {
            return p.kind == ParamKind::String || p.kind == ParamKind::Bool || p.kind == ParamKind::Number ||
                   p.kind == ParamKind::Unsigned || p.kind == ParamKind::Json || p.kind == ParamKind::Points;
        });
        const bool optional_first = std::any_of(params.begin(), first, [](const cmd::ParamSpec& p) {
            return p.kind == ParamKind::OptString || p.kind == ParamKind::OptJson;
        });
        // Without a required key an empty payload is acceptable, so there is no refusal to check.
        // maproom_add_mark ends up here: its one payload key, label, is optional, so the search
        // reaches the end.
        if (first == params.end() || optional_first) continue;
        // No payload is passed. The same call serves synchronous and async commands, so the
        // refusal is checked for both kinds in one loop.
        auto answer = h.call(std::string(spec.name));
        ASSERT_FALSE(answer.has_value()) << spec.name;
        EXPECT_EQ(answer.error(), missing(first->key, spec.name));
        ++checked;
    }
    // Guards against a loop that passes because it skipped too much. The 51 checked, the 47 and
    // the one other command add up to the 99 in the catalogue, so a new command with a required
    // key raises this number by one.
    EXPECT_EQ(checked, 51U);  // 47 take no payload, maproom_add_mark starts with an optional
}

TEST(CommandCatalogue, ListsTheCommandsWhoseBodiesAreNotAvailableYet) {
    // The services this program can supply today: settings, store events, map data, local lines.
    const auto pending = app::command_registry()->not_implemented(base_services().table());
    std::string text;
    for (auto name : pending) text += std::string(name) + " ";
    // The list is printed for the reader of the test log, and its length isn't fixed by the test:
    // it shrinks as services are added. What is checked are the names below, which must not be on
    // it.
    std::cout << "not-implemented (" << pending.size() << "): " << text << "\n";
    // The commands layer itself leaves nothing open: everything pending waits for a neighbour.
    for (const char* built : {"clock_side_left", "minimap_is_expanded", "set_minimap_voice_rows", "corvanth_login_url",
                              "track_feature", "get_settings", "patch_settings", "fetch_data", "data_status",
                              "local_line_add", "resolve_coordinates", "submit_feedback", "add_waypoint_at_pixel",
                              "nearest_waypoint", "clear_trail", "get_previous_trail", "get_current_position",
                              "set_basemap_source"}) {
        EXPECT_EQ(std::find(pending.begin(), pending.end(), built), pending.end()) << built;
    }
    Harness h;
    // A command that is still pending answers with a fixed text that carries its name, so a page
    // gets an ordinary error instead of a call that never returns.
    EXPECT_EQ(h.sync("toggle_map_view").error(), "not-implemented: toggle_map_view");
}

}  // namespace
