#include "commands/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "commands/shell_binding.hpp"
#include "commands_test_support.hpp"
#include "shell/headless/backend.hpp"

namespace {

using namespace commands_test;
using cmd::Mode;
using cmd::ParamKind;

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
    const auto catalogue = cmd::command_catalogue();
    ASSERT_EQ(catalogue.size(), 99U);
    std::size_t sync = 0;
    std::vector<std::string_view> network;
    for (const auto& spec : catalogue) {
        if (!cmd::is_async(spec.mode)) ++sync;
        if (spec.mode == Mode::SyncNetwork) network.push_back(spec.name);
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
        const auto* spec = cmd::find_command(name);
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(params_text(*spec), params) << name;
    }
}

TEST(CommandCatalogue, EveryCommandHasExactlyOneBodyEntry) {
    const auto names = cmd::binding_table_names();
    std::set<std::string_view> seen;
    for (auto name : names) {
        EXPECT_NE(cmd::find_command(name), nullptr) << name << " is not a command";
        EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
    }
    EXPECT_EQ(seen.size(), cmd::command_catalogue().size());
}

// Names that look like commands but are not, each with the reason it must not match.
std::vector<std::string> near_misses(std::string_view name) {
    std::string letter_off(name);
    letter_off.back() = letter_off.back() == 'x' ? 'y' : 'x';
    std::string upper(name);
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    std::string hyphen(name);
    hyphen[hyphen.find('_')] = '-';
    std::string long_name(name);
    long_name.resize(27, 'a');
    return {letter_off, upper, std::string(name) + " ", hyphen, std::string(name.substr(0, 7)), long_name};
}

TEST(CommandCatalogue, OnlyExactNamesMatchThroughTheBridge) {
    shell::Builder builder;
    auto dispatcher = std::make_shared<cmd::CommandDispatcher>(base_services(),
                                                               std::make_shared<cmd::BlockingPool>("bridge-test"));
    builder.invoke_handler(cmd::shell_command_handler(dispatcher));
    shell::Context context;
    shell::WindowConfig main_window;
    main_window.label = "main";
    context.windows.push_back(main_window);
    auto owned = std::make_unique<shell::headless::HeadlessBackend>();
    auto* backend = owned.get();
    auto app = *builder.build(std::move(context), std::move(owned));
    ASSERT_TRUE(app->start());

    for (const auto& spec : cmd::command_catalogue()) {
        ASSERT_NE(cmd::find_command(spec.name), nullptr);
        for (const std::string& miss : near_misses(spec.name)) {
            if (cmd::find_command(miss) != nullptr) continue;  // another command's real name
            auto answer = backend->invoke(*app, "main", miss);
            ASSERT_FALSE(answer.has_value()) << miss;
            EXPECT_EQ(answer.error(), "Command " + miss + " not found");
        }
    }
    // A real name is served: a small command answers its value, an argument error its text.
    EXPECT_EQ(backend->invoke(*app, "main", "clock_side_left").value(), base::Json(false));
    EXPECT_EQ(backend->invoke(*app, "main", "corvanth_graveyard").error(), missing("history", "corvanth_graveyard"));
    dispatcher->pool().shutdown();
}

TEST(CommandCatalogue, SevenAndTwentySevenCharacterNamesNeverMatch) {
    for (const char* name : {"get_poi", "abcdefg", "vornpilot_garage_restore_xy", "corvanth_graveyard_action_"}) {
        EXPECT_EQ(cmd::find_command(name), nullptr) << name;
    }
}

// Every command with a payload parameter refuses an empty payload on its first such key.
TEST(CommandCatalogue, EmptyPayloadIsRefusedOnTheFirstPayloadParameter) {
    Harness h;
    std::size_t checked = 0;
    for (const auto& spec : cmd::command_catalogue()) {
        const auto params = spec.params();
        const auto first = std::find_if(params.begin(), params.end(), [](const cmd::ParamSpec& p) {
            return p.kind == ParamKind::String || p.kind == ParamKind::Bool || p.kind == ParamKind::Number ||
                   p.kind == ParamKind::Unsigned || p.kind == ParamKind::Json || p.kind == ParamKind::Points;
        });
        const bool optional_first = std::any_of(params.begin(), first, [](const cmd::ParamSpec& p) {
            return p.kind == ParamKind::OptString || p.kind == ParamKind::OptJson;
        });
        if (first == params.end() || optional_first) continue;
        auto answer = h.call(std::string(spec.name));
        ASSERT_FALSE(answer.has_value()) << spec.name;
        EXPECT_EQ(answer.error(), missing(first->key, spec.name));
        ++checked;
    }
    EXPECT_EQ(checked, 51U);  // 47 take no payload, maproom_add_mark starts with an optional
}

TEST(CommandCatalogue, ListsTheCommandsWhoseBodiesAreNotAvailableYet) {
    // The services this program can supply today: settings, store events, map data, local lines.
    const auto pending = cmd::not_implemented_commands(base_services());
    std::string text;
    for (auto name : pending) text += std::string(name) + " ";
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
    EXPECT_EQ(h.sync("toggle_map_view").error(), "not-implemented: toggle_map_view");
}

}  // namespace
