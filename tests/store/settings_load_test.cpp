/*
 * Checks how stored settings become the tree the program uses, and the helpers on that road. The
 * load table writes settings.json and the shared hotkeys file, calls load_settings, then compares
 * the returned tree, the warnings and which files were rewritten. Further tests cover files that
 * cannot be used, saving, merging, path lookup and the game's fullscreen mode. The tests that
 * touch files build on TempProfile, whose folders they fill themselves before calling the store.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "store/settings.hpp"
#include "store/settings_defaults.hpp"
#include "store_test_support.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;
using base::Json;
using store_test::read_text;
using store_test::write_text;

// One load: the files present beforehand and everything that must be seen afterwards. An empty
// optional means that the file does not exist, which differs from a file with useless content.
struct LoadCase {
    const char* name;
    std::optional<std::string> stored;         // settings.json text
    std::optional<std::string> shared;         // shared hotkeys file text
    std::function<void(Json&)> expect_change;  // applied to the defaults gives the result
    // Set when the load must leave a settings.json that was not there before, or one with new text
    // or a new write time. A first run expects false: the defaults are returned but not stored
    // here.
    bool settings_written;
    bool shared_written;
    std::vector<std::string> warnings;
};

class SettingsLoad : public store_test::TempProfile {};

TEST_F(SettingsLoad, TableOfStoredFiles) {
    const std::string kPrime = "Prime panel settings migration failed: corvanth settings are not an object";
    const std::string kWar = "Clan war overlay settings migration failed: settings are not an object";
    // A stored file with all three markers and nothing else to migrate.
    const std::string kMarked =
        R"({"corvanth":{"prime_panel_default_enabled_v1":true},"clock":{"war_overlay_default_v1":true},)"
        R"("minimap":{"click_to_expand_default_off":true)";
    // kMarked ends inside the open "minimap" object, so each case closes it: with "}}" when
    // nothing follows, or with "}" and further sections. Where no shared file is given, the load
    // creates one from the resulting hotkeys, so shared_written is true in all of those cases.
    const std::vector<LoadCase> cases = {
        {"first run", std::nullopt, std::nullopt, [](Json&) {}, false, true, {}},
        {"marked file keeps its values", kMarked + R"(,"click_to_expand":true,"size_px":300}})",
         std::nullopt,
         [](Json& d) {
             d["minimap"]["click_to_expand"] = true;
             d["minimap"]["size_px"] = 300;
         },
         false, true, {}},
        {"marker false counts as present for click-to-expand",
         R"({"corvanth":{"prime_panel_default_enabled_v1":true},"clock":{"war_overlay_default_v1":true},)"
         R"("minimap":{"click_to_expand_default_off":false,"click_to_expand":true}})",
         std::nullopt,
         [](Json& d) {
             // For this marker only its presence matters: a stored false stops the migration, and
             // both stored values survive. The prime marker in the next case works the other way:
             // false lets the migration run, and show_quests_panel goes from false back to its
             // default.
             d["minimap"]["click_to_expand"] = true;
             d["minimap"]["click_to_expand_default_off"] = false;
         },
         false, true, {}},
        {"prime marker false runs the quest-panel migration",
         R"({"corvanth":{"prime_panel_default_enabled_v1":false,"show_quests_panel":false},)"
         R"("clock":{"war_overlay_default_v1":true},"minimap":{"click_to_expand_default_off":true}})",
         std::nullopt, [](Json&) {}, true, true, {}},
        {"unmarked old file gets all three migrations",
         R"({"clock":{"enabled":false},"corvanth":{"show_quests_panel":false},"minimap":{"click_to_expand":true}})",
         std::nullopt, [](Json&) {}, true, true, {}},
        {"null corvanth warns and stays null",
         R"({"corvanth":null,"clock":{"war_overlay_default_v1":true},"minimap":{"click_to_expand_default_off":true}})",
         std::nullopt, [](Json& d) { d["corvanth"] = nullptr; }, false, true, {kPrime}},
        {"non-object clock and corvanth warn, click migration still runs",
         R"({"corvanth":1,"clock":"x","minimap":{"click_to_expand":true}})", std::nullopt,
         [](Json& d) {
             // The odd values are kept as they are and each gives one warning, the prime one
             // first. The file is still rewritten, because the click-to-expand migration works on
             // "minimap" and does change something.
             d["corvanth"] = 1;
             d["clock"] = "x";
         },
         true, true, {kPrime, kWar}},
        {"shared file wins over settings.json and is renamed",
         kMarked + R"(},"hotkeys":{"zoom_in":"F2","reload_ui":"F3"}})",
         R"({"reload_ui":"Ctrl+Alt+R"})", [](Json&) {}, true, true, {}},
        {"lower-case old text is not renamed", kMarked + R"(}})",
         R"({"toggle_minimap":"ctrl+alt+m","toggle_fullmap":"M"})",
         [](Json& d) { d["hotkeys"]["toggle_minimap"] = "ctrl+alt+m"; }, true, true, {}},
        {"valid shared file without renames is left alone", kMarked + R"(}})",
         R"({"zoom_in":"F9"})", [](Json& d) { d["hotkeys"]["zoom_in"] = "F9"; }, false, false, {}},
        {"shared file that is not an object is ignored and not rewritten", kMarked + R"(}})",
         R"(["F1"])", [](Json&) {}, false, false, {}},
        {"renames inside settings.json when there is no shared file",
         kMarked + R"(},"hotkeys":{"toggle_map_view":"M","zoom_in":"F2"}})", std::nullopt,
         [](Json& d) { d["hotkeys"]["zoom_in"] = "F2"; }, true, true, {}},
    };

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's folder serves the whole table, so it is emptied for each case; otherwise a
        // shared file created by one case would be read by the next.
        std::filesystem::remove_all(root());
        const auto settings_file = roaming() / "settings.json";
        if (c.stored) write_text(settings_file, *c.stored);
        if (c.shared) write_text(shared_hotkeys(), *c.shared);
        // Taken before the load, so that a rewrite with identical text can still show up as a
        // newer write time.
        const auto stored_before = std::filesystem::exists(settings_file)
                                       ? std::filesystem::last_write_time(settings_file)
                                       : std::filesystem::file_time_type{};

        store_test::LogCapture log;
        const Json loaded = store::load_settings();

        // Expectations are written as differences from the defaults, so a stored file that names
        // few keys must come back filled up with all the others. In the case where the shared file
        // wins, the stored zoom_in "F2" leaves no trace, so the expected change is empty.
        Json expected = store::default_settings();
        c.expect_change(expected);
        EXPECT_EQ(loaded, expected) << loaded.dump();
        EXPECT_EQ(log.warnings(), c.warnings);

        const bool settings_written =
            std::filesystem::exists(settings_file) &&
            (!c.stored || read_text(settings_file) != *c.stored ||
             std::filesystem::last_write_time(settings_file) != stored_before);
        EXPECT_EQ(settings_written, c.settings_written);
        if (c.settings_written) {
            EXPECT_EQ(read_text(settings_file), base::to_pretty_json(loaded));
        }
        // Judged by text alone, without the write time: a file that was absent counts as written
        // once it exists, a given one only when its content differs.
        const bool shared_written =
            std::filesystem::exists(shared_hotkeys()) && (!c.shared || read_text(shared_hotkeys()) != *c.shared);
        EXPECT_EQ(shared_written, c.shared_written);
        if (c.shared_written) {
            EXPECT_EQ(read_text(shared_hotkeys()), base::to_pretty_json(loaded["hotkeys"]));
        }
    }
}

TEST_F(SettingsLoad, UnreadableFileIsMovedAsideBeforeItCanBeOverwritten) {
    const auto settings_file = roaming() / "settings.json";
    write_text(settings_file, "{\"language\": \"en\",");  // cut short
    store_test::LogCapture log;
    const Json loaded = store::load_settings();
    EXPECT_EQ(loaded, store::default_settings());
    // Text that does not parse is moved away and no new settings.json is put in its place during
    // the load; the defaults exist only in the returned tree.
    EXPECT_FALSE(std::filesystem::exists(settings_file));
    const auto aside = entries_starting(roaming(), "settings.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), "{\"language\": \"en\",");
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("settings.json"), std::string::npos);
}

TEST_F(SettingsLoad, EmptyArrayIsMovedAsideAndReplacedByTheDefaults) {
    const auto settings_file = roaming() / "settings.json";
    write_text(settings_file, "[]");
    store_test::LogCapture log;
    const Json loaded = store::load_settings();
    EXPECT_EQ(loaded, store::default_settings());
    // Unlike the file that was cut short, "[]" is valid JSON of the wrong type. Here the load
    // leaves a fresh settings.json with the defaults, while the old text survives in the file
    // moved aside.
    EXPECT_EQ(read_text(settings_file), base::to_pretty_json(loaded));
    EXPECT_EQ(read_text(shared_hotkeys()), base::to_pretty_json(loaded["hotkeys"]));
    const auto aside = entries_starting(roaming(), "settings.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), "[]");
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("(not a JSON object) moved aside to"), std::string::npos);
}

TEST_F(SettingsLoad, SaveWritesSharedHotkeysThenSettings) {
    Json tree = store::default_settings();
    tree["hotkeys"]["zoom_in"] = "F7";
    ASSERT_TRUE(store::save_settings_file(tree));
    EXPECT_EQ(read_text(roaming() / "settings.json"), base::to_pretty_json(tree));
    EXPECT_EQ(read_text(shared_hotkeys()), base::to_pretty_json(tree["hotkeys"]));
    // A failing "settings.json" write is returned; the folder is blocked by a file.
    std::filesystem::remove_all(roaming());
    // With a plain file where the folder should be, nothing can be created beneath that path, so
    // the save has to report failure.
    write_text(roaming(), "not a folder");
    EXPECT_FALSE(store::save_settings_file(tree));
}

TEST(MergeJson, Table) {
    struct Case {
        const char* base;
        const char* patch;
        const char* result;
    };
    // Only two objects are merged key by key, at any depth shown here; in other pairings the patch
    // replaces the base. So [1,2] with [3] gives [3], and null is stored as a value instead of
    // removing the key. An empty patch object changes nothing.
    const Case cases[] = {
        {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
        {R"({"a":{"b":1}})", R"({"a":null})", R"({"a":null})"},
        {R"({"a":5})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
        {R"({"a":{"b":1,"c":2},"d":3})", R"({"a":{"c":4,"e":5}})", R"({"a":{"b":1,"c":4,"e":5},"d":3})"},
        {R"({"a":1})", R"({})", R"({"a":1})"},
        {R"({"a":1})", R"([1])", R"([1])"},
        {R"(7)", R"({"a":1})", R"({"a":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        const Json base = Json::parse(c.base);
        const Json patch = Json::parse(c.patch);
        EXPECT_EQ(store::merge_json(base, patch), Json::parse(c.result));
        // merge_json must leave its input as it was, while merge_json_into changes the tree it is
        // given; both have to reach the same result.
        EXPECT_EQ(base, Json::parse(c.base));
        Json in_place = base;
        store::merge_json_into(in_place, patch);
        EXPECT_EQ(in_place, Json::parse(c.result));
    }
    // Number kinds survive a merge.
    const Json merged = store::merge_json(Json::parse(R"({"a":1.0})"), Json::parse(R"({"b":2})"));
    // Equality treats 1 and 1.0 as the same number, so the kinds need checks of their own.
    EXPECT_TRUE(merged["a"].is_number_float());
    EXPECT_TRUE(merged["b"].is_number_unsigned());
}

TEST(StrAtPath, FollowsObjectsOnly) {
    const Json doc = Json::parse(R"({"language":"en","map":{"basemap":5},"a":{"b":{"c":"deep"}}})");
    EXPECT_EQ(store::str_at_path(doc, {"language"}, "vi"), "en");
    EXPECT_EQ(store::str_at_path(doc, {"a", "b", "c"}, "x"), "deep");
    // The path exists but ends at the number 5, so the fallback is returned, not a converted text.
    // In the next line "language" is a text and has no "x" to step into, which gives the fallback
    // too.
    EXPECT_EQ(store::str_at_path(doc, {"map", "basemap"}, "kestrow"), "kestrow");
    EXPECT_EQ(store::str_at_path(doc, {"language", "x"}, "d"), "d");
    EXPECT_EQ(store::str_at_path(Json("self"), {}, "d"), "self");
}

TEST(FullscreenMode, Table) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> mode;
    };
    // The first line with the exact key decides, even when its value is empty, so a later "=2" is
    // not consulted. The key is case-sensitive and must match whole: "LastFullscreenMode" is
    // passed over. Sections play no part, blanks around key and value are dropped, and one sign is
    // allowed. The number must fit 32 signed bits: 2147483648 is one too many, -2147483648 just
    // fits.
    const Case cases[] = {
        {"[/Script/Engine.GameUserSettings]\nFullscreenMode = 1\n", 1},
        {"FullscreenMode=\nFullscreenMode=2\n", std::nullopt},
        {"fullscreenmode=1\nFULLSCREENMODE=1\n", std::nullopt},
        {"A=1\r\n  FullscreenMode\t=\t-2\r\n", -2},
        {"FullscreenMode=+3", 3},
        {"FullscreenMode=2147483648", std::nullopt},
        {"FullscreenMode=-2147483648", INT32_MIN},
        {"FullscreenMode=1x", std::nullopt},
        {"FullscreenMode=+-1", std::nullopt},
        {"LastFullscreenMode=1\n[Other]\nFullscreenMode=0", 0},
        {"FullscreenMode 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(store::parse_fullscreen_mode(c.text), c.mode);
    }
}

class GameSettingsFile : public store_test::TempProfile {};

TEST_F(GameSettingsFile, ReadOnlyWhereTheVariablesPoint) {
    EXPECT_EQ(store::read_game_fullscreen_mode(), std::nullopt);
    const auto ini = root() / "local" / "TheVorn" / "Saved" / "Config" / "WindowsClient" /
                     "GameUserSettings.ini";
    write_text(ini, "[S]\nFullscreenMode=1\n");
    EXPECT_EQ(store::read_game_fullscreen_mode(), 1);
    write_text(ini, "FullscreenMode=\xff\n");  // not UTF-8
    EXPECT_EQ(store::read_game_fullscreen_mode(), std::nullopt);
    // Without LOCALAPPDATA the profile folder is the root.
    ::unsetenv("LOCALAPPDATA");
    // The file under "local" still holds the invalid byte, so an answer of 2 can only come from
    // this second path.
    write_text(root() / "profile" / "TheVorn" / "Saved" / "Config" / "WindowsClient" /
                   "GameUserSettings.ini",
               "FullscreenMode=2");
    EXPECT_EQ(store::read_game_fullscreen_mode(), 2);
}

}  // namespace
