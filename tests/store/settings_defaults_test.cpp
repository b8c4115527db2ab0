/*
 * Pins what default_settings() returns: its pretty text against a golden file, the JSON number
 * kind of chosen fields, and that two results share no data. The golden comparison is byte for
 * byte, so that file must change together with the defaults. The tests call the function afresh
 * and do not depend on each other.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "store/settings_defaults.hpp"
#include "store_test_support.hpp"

namespace {

using thevorn_overlay_lib::store::default_settings;

TEST(DefaultSettings, PrettyFormMatchesHandWrittenGoldenFile) {
    const std::string golden = store_test::read_text(THEVORN_TEST_DATA_DIR "/default_settings.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(base::to_pretty_json(default_settings()), golden);
}

TEST(DefaultSettings, NumberKindsAreKept) {
    const base::Json d = default_settings();
    for (const char* pointer : {"/minimap/opacity", "/minimap/poi_size_px", "/hud/size",
                                "/clock/opacity", "/feed/opacity"}) {
        EXPECT_TRUE(d.at(base::Json::json_pointer(pointer)).is_number_float()) << pointer;
    }
    // The position is a signed -1. is_number_integer also answers true for unsigned numbers, so
    // the second half of the check is what tells the two kinds apart.
    for (const char* pointer : {"/clock/pos/x", "/clock/pos/y"}) {
        const auto& v = d.at(base::Json::json_pointer(pointer));
        EXPECT_TRUE(v.is_number_integer() && !v.is_number_unsigned()) << pointer;
        EXPECT_EQ(v.get<std::int64_t>(), -1);
    }
    EXPECT_TRUE(d["minimap"]["size_px"].is_number_unsigned());
    EXPECT_TRUE(d["minimap"]["profiles"].is_object());
    EXPECT_TRUE(d["minimap"]["profiles"].empty());
    EXPECT_EQ(d.size(), 16u);
}

TEST(DefaultSettings, EveryCallGivesAnIndependentValue) {
    base::Json first = default_settings();
    first["hotkeys"]["toggle_fullmap"] = "F1";
    first["minimap"]["profiles"]["1920x1080"] = base::Json::object();
    const base::Json second = default_settings();
    EXPECT_EQ(second["hotkeys"]["toggle_fullmap"], "");
    EXPECT_TRUE(second["minimap"]["profiles"].empty());
}

}  // namespace
