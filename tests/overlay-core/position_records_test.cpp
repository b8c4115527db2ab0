/*
 * Checks the records built from a position: parsed text is resolved to map pixels and written as
 * JSON, and a bearing becomes a waypoint record with a compass key. The order of the JSON keys is
 * part of the expected result.
 */
#include "overlay_core/position_records.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "overlay_core/heading.hpp"
#include "overlay_core/position_parser.hpp"

namespace overlay_core {
namespace {

TEST(ResolvedPosition, ParsedClipboardTextOnDefaultSource) {
    const auto parsed = parse_position("Lat: -231654.353 Long: 52099.673 Alt: 1234.5", NumberFormat::Auto);
    ASSERT_TRUE(parsed);
    const ResolvedPosition resolved = resolve_position(parsed->x, parsed->y, default_calibration());
    EXPECT_NEAR(resolved.px, 3907.71, 0.01);
    EXPECT_NEAR(resolved.py, 2629.10, 0.01);
    EXPECT_TRUE(resolved.in_bounds);

    const base::OrderedJson json = to_json(resolved);
    std::vector<std::string> keys;
    // Collected in iteration order; an object that sorts its keys would put inBounds first.
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"xCm", "yCm", "px", "py", "inBounds"}));
    EXPECT_EQ(json["xCm"].get<double>(), -231654.353);
    EXPECT_EQ(json["yCm"].get<double>(), 52099.673);
    EXPECT_EQ(json["inBounds"], true);

    // A position off the map is no error: its pixels are still computed, and in_bounds tells it
    // apart.
    const ResolvedPosition outside = resolve_position(608519.832, -178543.339, default_calibration());
    EXPECT_FALSE(outside.in_bounds);
    EXPECT_NEAR(outside.py, 8514.08, 0.01);  // not clamped
}

TEST(WaypointBearing, RecordKeepsDeclaredKeyOrder) {
    // 337.5 is the lower edge of the north sector: 360 - 22.5.
    const WaypointBearing record = make_waypoint_bearing("wp-1", "Camp", Bearing{337.5, 12.5});
    EXPECT_EQ(record.compass_key, "dir.N");
    EXPECT_EQ(base::OrderedJson(to_json(record)).dump(),
              R"({"id":"wp-1","name":"Camp","bearingDeg":337.5,"compassKey":"dir.N","distanceM":12.5})");
}

TEST(CompassKey, EightSectorsCentredOnTheirDirection) {
    // Each sector is 45 degrees wide and includes its lower edge, so 22.5 is already dir.NE.
    // Angles outside 0 to 360 wrap: 765 - 720 = 45 gives dir.NE. NaN and infinity fall back to
    // dir.N.
    const struct {
        double degrees;
        const char* key;
    } cases[] = {
        {0.0, "dir.N"},     {22.4999, "dir.N"},  {22.5, "dir.NE"},  {67.4999, "dir.NE"},
        {67.5, "dir.E"},    {90.0, "dir.E"},     {112.5, "dir.SE"}, {157.5, "dir.S"},
        {180.0, "dir.S"},   {202.5, "dir.SW"},   {247.5, "dir.W"},  {292.5, "dir.NW"},
        {337.4999, "dir.NW"}, {337.5, "dir.N"},  {359.9999, "dir.N"}, {360.0, "dir.N"},
        {-22.5, "dir.N"},   {-45.0, "dir.NW"},   {765.0, "dir.NE"},
        {std::numeric_limits<double>::quiet_NaN(), "dir.N"},
        {std::numeric_limits<double>::infinity(), "dir.N"},
    };
    for (const auto& c : cases) EXPECT_EQ(compass_key(c.degrees), c.key) << c.degrees;
}

}  // namespace
}  // namespace overlay_core
