#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "store/settings_defaults.hpp"
#include "telemetry/counters.hpp"
#include "telemetry/telemetry_switch.hpp"
#include "../store/store_test_support.hpp"

namespace {

namespace telemetry = thevorn_overlay_lib::telemetry;
namespace store = thevorn_overlay_lib::store;
using base::Json;
using telemetry::FeatureSlot;

TEST(FeatureCounters, SlotsInTheirFixedOrder) {
    const char* expected[] = {"fullmap_open",   "minimap_toggle",  "waypoint_add",     "waypoint_delete",
                              "trail_view",     "layer_toggle",    "basemap_change",   "vornpilot_login",
                              "vornpilot_garage", "dino_tab_open", "guide_open",       "settings_open",
                              "hotkey_used",    "quests_open",     "coord_resolve",    "data_fetch",
                              "donate_open",    "language_switch"};
    ASSERT_EQ(std::size(expected), telemetry::kFeatureSlotCount);
    for (std::size_t i = 0; i < telemetry::kFeatureSlotCount; ++i) {
        EXPECT_EQ(telemetry::feature_slot(expected[i]), static_cast<FeatureSlot>(i)) << expected[i];
    }
    EXPECT_EQ(telemetry::feature_slot("Settings_open"), std::nullopt);
    EXPECT_EQ(telemetry::feature_slot("settings_open "), std::nullopt);
    EXPECT_EQ(telemetry::feature_slot(""), std::nullopt);
}

TEST(FeatureCounters, ConcurrentBumpsAreAllCounted) {
    const auto before = telemetry::feature_count(FeatureSlot::GuideOpen);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 10000; ++i) telemetry::bump_feature_counter("guide_open");
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(telemetry::feature_count(FeatureSlot::GuideOpen) - before, 40000u);
}

TEST(FeatureCounters, UnknownNamesCountNothingAndLogAtDebug) {
    store_test::LogCapture log;
    auto logger = base::log::get("thevorn_overlay_lib::telemetry::counters");
    const auto level = logger->level();
    logger->set_level(spdlog::level::debug);
    std::vector<std::uint32_t> before;
    for (std::size_t i = 0; i < telemetry::kFeatureSlotCount; ++i) {
        before.push_back(telemetry::feature_count(static_cast<FeatureSlot>(i)));
    }
    for (const char* name : {"Settings_open", "settings_open ", ""}) telemetry::bump_feature_counter(name);
    logger->set_level(level);
    for (std::size_t i = 0; i < telemetry::kFeatureSlotCount; ++i) {
        EXPECT_EQ(telemetry::feature_count(static_cast<FeatureSlot>(i)), before[i]);
    }
    EXPECT_EQ(log.at_level(spdlog::level::debug),
              (std::vector<std::string>{"telemetry: unknown feature slot Settings_open",
                                        "telemetry: unknown feature slot settings_open ",
                                        "telemetry: unknown feature slot "}));
    // At the default level nothing is written.
    telemetry::bump_feature_counter("nope_nope_nope");
    EXPECT_EQ(log.at_level(spdlog::level::debug).size(), 3u);
}

TEST(TelemetrySwitch, ReadsOnlyABoolean) {
    struct Case {
        const char* tree;
        bool enabled;
    };
    const Case cases[] = {
        {R"({"telemetry":{"enabled":false}})", false}, {R"({"telemetry":{"enabled":true}})", true},
        {R"({"telemetry":{"enabled":"false"}})", true}, {R"({"telemetry":{"enabled":null}})", true},
        {R"({"telemetry":{}})", true},                   {R"({})", true},
        {R"({"telemetry":false})", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(telemetry::telemetry_enabled(Json::parse(c.tree)), c.enabled) << c.tree;
    }
}

TEST(TelemetrySwitch, TrackFeatureCountsOnlyWhenOn) {
    store::SettingsState state(store::default_settings(), base::system_clock(),
                               [](const Json&) { return base::ok(); });
    const auto before = telemetry::feature_count(FeatureSlot::SettingsOpen);
    telemetry::track_feature(state, "settings_open");  // default: off
    EXPECT_EQ(telemetry::feature_count(FeatureSlot::SettingsOpen), before);
    {
        (*state.tree.lock())["telemetry"]["enabled"] = true;
    }
    telemetry::track_feature(state, "settings_open");
    EXPECT_EQ(telemetry::feature_count(FeatureSlot::SettingsOpen), before + 1);
}

TEST(TelemetrySwitch, StartupLineOfABuildWithoutKey) {
    static_assert(std::is_same_v<decltype(telemetry::feature_count(FeatureSlot::DataFetch)), std::uint32_t>);
    EXPECT_FALSE(telemetry::telemetry_has_build_key());
    store_test::LogCapture log;
    telemetry::init_telemetry();
    telemetry::telemetry_post("/v1/crash", Json::object());
    EXPECT_EQ(log.at_level(spdlog::level::info),
              (std::vector<std::string>{"telemetry: no build key, disabled"}));
}

}  // namespace
