/*
 * Drives the commands a page can call on waypoints, trails and coordinates, and checks three
 * things: the returned JSON, the events and feature counts recorded by the outlets, and the files
 * left in the profile. Positions enter through app::update_position, as in the running
 * application, and the commands then work from the state. Each test calls make_state first,
 * because the helpers reach into that state. Tests clear the outlets after their setup so that the
 * recorded names belong to the command being checked.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/position_pipeline.hpp"
#include "state/position_commands.hpp"
#include "overlay_core/calibration.hpp"
#include "state_test_support.hpp"
#include "store/waypoints.hpp"

namespace {

namespace st = thevorn_overlay_lib::state;

namespace app = thevorn_overlay_lib::app;
namespace store = thevorn_overlay_lib::store;
using state_test::StateFixture;

// Adds ways to plant waypoints with chosen ids and to read the stored file as raw text.
class Waypoints : public StateFixture {
protected:
    std::string stored_file() const { return state_test::read_text(roaming() / "waypoints.json"); }
    // Replaces the list in memory only: nothing is saved and no event goes out. The state must
    // already exist.
    void put(std::vector<store::Waypoint> list) {
        *state_->waypoints.lock() = std::move(list);
    }
    // The id is overwritten after creation so that tests can address an entry by a known id, or
    // give two entries the same one.
    static store::Waypoint at(const std::string& id, const std::string& name, double x, double y) {
        auto waypoint = store::Waypoint::create(name, x, y, 0);
        waypoint.id = id;
        return waypoint;
    }
};

// Without a position the command returns null and writes no file, yet the use of the feature is
// still counted.
TEST_F(Waypoints, AddHereNeedsAPosition) {
    auto& state = make_state();
    EXPECT_TRUE(st::add_waypoint_here(state, outlets_, "camp").is_null());
    EXPECT_EQ(outlets_.names(), std::vector<std::string>{"count waypoint_add"});
    EXPECT_TRUE(state.waypoints.lock()->empty());
    EXPECT_FALSE(std::filesystem::exists(roaming() / "waypoints.json"));

    app::update_position(state, outlets_, 100000.0, 50000.0, 250.0, std::nullopt);
    outlets_.clear();
    const auto added = st::add_waypoint_here(state, outlets_, "camp");
    EXPECT_EQ(added["name"], "camp");
    EXPECT_EQ(added["z"].get<double>(), 250.0);
    EXPECT_TRUE(added["color"].is_null());
    EXPECT_EQ(outlets_.names(), (std::vector<std::string>{"count waypoint_add", "waypoints://changed"}));
    EXPECT_NE(stored_file().find("\"camp\""), std::string::npos);
    EXPECT_EQ(st::list_waypoints(state)[0]["id"], added["id"]);
}

// Pixel (0, 0) is the calibration's minimum corner, and the factor 1000 turns its units into the
// stored centimetres. A point outside the image, such as (-10, -10), is accepted.
TEST_F(Waypoints, AddAtPixelRefusesPointsThatAreNotFinite) {
    auto& state = make_state();
    const auto& cal = overlay_core::default_calibration();
    auto corner = st::add_waypoint_at_pixel(state, outlets_, 0, 0, "corner");
    ASSERT_TRUE(corner);
    EXPECT_DOUBLE_EQ((*corner)["x"].get<double>(), cal.min_X * 1000);
    EXPECT_DOUBLE_EQ((*corner)["y"].get<double>(), cal.min_Y * 1000);
    EXPECT_EQ((*corner)["z"].get<double>(), 0.0);
    EXPECT_TRUE(st::add_waypoint_at_pixel(state, outlets_, -10, -10, "outside"));
    outlets_.clear();
    // 1e308 is itself a finite number but is refused like the other two.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
        const auto refused = st::add_waypoint_at_pixel(state, outlets_, bad, 10, "bad");
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "invalid-point");
    }
    // The corner and the outside point are still the only entries, so a refusal adds nothing.
    EXPECT_EQ(state.waypoints.lock()->size(), 2u);
    EXPECT_EQ(outlets_.named("waypoints://changed").size(), 0u);
}

// With a shared id, renaming and recolouring touch the first match only, while deleting removes
// every match: of wp_a, wp_b, wp_a only wp_b remains.
TEST_F(Waypoints, DeleteRenameRecolourWithSharedIds) {
    auto& state = make_state();
    put({at("wp_a", "one", 0, 0), at("wp_b", "two", 0, 0), at("wp_a", "three", 0, 0)});

    EXPECT_TRUE(st::rename_waypoint(state, outlets_, "wp_a", "renamed"));
    EXPECT_TRUE(st::set_waypoint_color(state, outlets_, "wp_a", std::string("#ff0000")));
    auto list = st::list_waypoints(state);
    EXPECT_EQ(list[0]["name"], "renamed");
    EXPECT_EQ(list[0]["color"], "#ff0000");
    EXPECT_EQ(list[2]["name"], "three");
    EXPECT_TRUE(list[2]["color"].is_null());
    EXPECT_TRUE(st::set_waypoint_color(state, outlets_, "wp_a", std::nullopt));
    EXPECT_TRUE(st::list_waypoints(state)[0]["color"].is_null());

    outlets_.clear();
    // Ids are compared with their case. A delete or rename that finds nothing sends no event and
    // counts no feature, unlike an add without a position.
    EXPECT_FALSE(st::delete_waypoint(state, outlets_, "WP_A"));
    EXPECT_FALSE(st::rename_waypoint(state, outlets_, "nope", "x"));
    EXPECT_TRUE(outlets_.calls().empty());
    EXPECT_TRUE(st::delete_waypoint(state, outlets_, "wp_a"));
    EXPECT_EQ(outlets_.names(), (std::vector<std::string>{"count waypoint_delete", "waypoints://changed"}));
    list = st::list_waypoints(state);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "wp_b");
}

// Pixel positions are worked out when the list is asked for, so switching the basemap changes px
// and py while the stored x and y stay the same.
TEST_F(Waypoints, ListInPixelsFollowsTheBasemap) {
    auto& state = make_state();
    put({at("wp_a", "one", 100000, 50000)});
    const auto kestrow = st::list_waypoints_px(state);
    std::vector<std::string> keys;
    for (const auto& item : kestrow[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "x", "y", "z", "color", "created", "px", "py"}));
    set_basemap("vornmaps_light");
    const auto light = st::list_waypoints_px(state);
    const auto& cal = overlay_core::calibration_for_source(overlay_core::MapSource::VornmapsLight);
    EXPECT_DOUBLE_EQ(light[0]["px"].get<double>(), overlay_core::game_to_px(cal, 100000, 50000).px);
    EXPECT_NE(light[0]["px"], kestrow[0]["px"]);
    EXPECT_EQ(light[0]["x"], kestrow[0]["x"]);
}

TEST_F(Waypoints, NearestPicksTheClosestFiniteOneEarliestOnTies) {
    auto& state = make_state();
    // Null here, with neither a waypoint nor a position; the next check has a waypoint and still
    // gets null.
    EXPECT_TRUE(st::nearest_waypoint(state).is_null());
    put({at("wp_far", "far", 0, 900000)});
    EXPECT_TRUE(st::nearest_waypoint(state).is_null());  // no position yet

    app::update_position(state, outlets_, 100000.0, 100000.0, 0.0, std::nullopt);
    const double huge = std::numeric_limits<double>::max();
    // From (100000, 100000), wp_ne is off by (-4000, 3000) and wp_tie by (4000, -3000). Both are
    // 5000 cm away, which is 50 m, so the earlier entry wins. The NaN entry and the one whose
    // distance overflows come first in the list and must not be picked.
    put({at("wp_nan", "unreadable", std::numeric_limits<double>::quiet_NaN(), 0), at("wp_inf", "overflow", huge, -huge), at("wp_far", "far", 100000, 900000),
         at("wp_ne", "ne", 96000, 103000), at("wp_tie", "tie", 104000, 97000)});
    const auto nearest = st::nearest_waypoint(state);
    std::vector<std::string> keys;
    for (const auto& item : nearest.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "bearingDeg", "compassKey", "distanceM"}));
    EXPECT_EQ(nearest["id"], "wp_ne");
    EXPECT_NEAR(nearest["distanceM"].get<double>(), 50.0, 1e-9);
    // North is towards smaller x and east towards larger y, so the bearing is the arc tangent of
    // 3000 / 4000, about 36.87 degrees.
    EXPECT_NEAR(nearest["bearingDeg"].get<double>(), 36.8699, 1e-3);
    EXPECT_EQ(nearest["compassKey"], "dir.NE");

    // Both are 1000 cm away and the first listed wins. A larger x alone means due south, exactly
    // 180.
    put({at("wp_s", "south", 101000, 100000), at("wp_e", "east", 100000, 101000)});
    const auto south = st::nearest_waypoint(state);
    EXPECT_EQ(south["id"], "wp_s");
    EXPECT_EQ(south["bearingDeg"].get<double>(), 180.0);
    EXPECT_EQ(south["compassKey"], "dir.S");
}

using Trails = StateFixture;

TEST_F(Trails, ClearThenCurrentTrail) {
    auto& state = make_state();
    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, std::nullopt);
    app::update_position(state, outlets_, 101000.0, 50000.0, 0.0, std::nullopt);
    // The points are 10 m apart, above the default spacing of 5 m and below the default break of
    // 200 m, so both land in one segment.
    EXPECT_EQ(st::get_current_trail(state)["segmentsCm"].dump(), "[[[100000.0,50000.0],[101000.0,50000.0]]]");
    outlets_.clear();

    EXPECT_TRUE(st::clear_trail(state, outlets_).is_null());
    EXPECT_EQ(outlets_.names(), std::vector<std::string>{"trail://changed"});
    EXPECT_EQ(outlets_.calls()[0].payload.dump(), R"({"segmentsCm":[],"segmentsPx":[]})");
    // The event announces no segments at all, whereas the query shows the one empty segment that
    // is open for the next point.
    EXPECT_EQ(st::get_current_trail(state).dump(), R"({"segmentsCm":[[]],"segmentsPx":[[]]})");
    const auto lines = trail_lines();
    // Clearing does not erase the file: the earlier lines stay and a break follows them.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines.back().value("break", false));

    // The next point lands in the reset trail.
    app::update_position(state, outlets_, 102000.0, 50000.0, 0.0, std::nullopt);
    EXPECT_EQ(st::get_current_trail(state)["segmentsCm"].dump(), "[[[102000.0,50000.0]]]");
}

// The unreadable line is skipped without splitting the trail, and the leading break produces no
// empty segment.
TEST_F(Trails, PreviousTrailIsReadEachTimeAndForgottenByClear) {
    state_test::write_text(trails() / "trail_20261216_120000.jsonl",
                           "{\"break\":true,\"t\":\"a\"}\n"
                           "{\"t\":\"a\",\"x\":100000.0,\"y\":50000.0,\"z\":0.0}\n"
                           "not json\n"
                           "{\"t\":\"a\",\"x\":101000.0,\"y\":50000.0,\"z\":0.0}\n");
    auto& state = make_state();
    auto previous = st::get_previous_trail(state);
    EXPECT_EQ(previous["segmentsCm"].dump(), "[[[100000.0,50000.0],[101000.0,50000.0]]]");
    const auto& cal = overlay_core::default_calibration();
    // The indices mean first segment, second point, y pixel.
    EXPECT_DOUBLE_EQ(previous["segmentsPx"][0][1][1].get<double>(), overlay_core::game_to_px(cal, 101000, 50000).py);

    // Clearing makes the state forget the previous trail, but its file stays on disk.
    st::clear_trail(state, outlets_);
    EXPECT_EQ(st::get_previous_trail(state).dump(), R"({"segmentsCm":[],"segmentsPx":[]})");
    EXPECT_TRUE(std::filesystem::exists(trails() / "trail_20261216_120000.jsonl"));
}

class TrailsOff : public StateFixture {
protected:
    base::Json settings_tree() const override { return base::Json{{"trail", {{"enabled", false}}}}; }
};

// With trails disabled the state has no trail file, yet a clear must still send its event.
TEST_F(TrailsOff, ClearStillAnnounces) {
    auto& state = make_state();
    EXPECT_EQ(st::get_previous_trail(state).dump(), R"({"segmentsCm":[],"segmentsPx":[]})");
    st::clear_trail(state, outlets_);
    EXPECT_EQ(outlets_.names(), std::vector<std::string>{"trail://changed"});
    EXPECT_FALSE(*state.trail_file.lock());
}

// The settings take their number format from format_, so a test changes it before make_state loads
// them.
class Coordinates : public StateFixture {
protected:
    base::Json settings_tree() const override { return base::Json{{"number_format", format_}}; }
    std::string format_ = "auto";
};

// Under "eu" the comma is the decimal mark and the space parts the two numbers, so "123456,5"
// reads as 123456.5. Text without numbers gives null and is not counted, and resolving never sets
// the current position.
TEST_F(Coordinates, ResolveFollowsTheNumberFormat) {
    format_ = "eu";
    auto& state = make_state();
    const auto resolved = st::resolve_coordinates(state, outlets_, "123456,5 234567,5");
    ASSERT_FALSE(resolved.is_null());
    EXPECT_EQ(resolved["xCm"].get<double>(), 123456.5);
    EXPECT_EQ(outlets_.names(), std::vector<std::string>{"count coord_resolve"});
    outlets_.clear();
    EXPECT_TRUE(st::resolve_coordinates(state, outlets_, "no numbers").is_null());
    EXPECT_TRUE(outlets_.calls().empty());
    EXPECT_FALSE(st::get_current_position(state));
}

// The corner must match exactly; the way there and back may differ by a millionth of a pixel from
// rounding.
TEST_F(Coordinates, PixelToWorldRoundTrip) {
    auto& state = make_state();
    const auto& cal = overlay_core::default_calibration();
    EXPECT_EQ(st::maproom_px_to_world(state, 0, 0), (std::array<double, 2>{cal.min_X * 1000, cal.min_Y * 1000}));
    const auto world = st::maproom_px_to_world(state, 1234.5, 4321.0);
    const auto back = overlay_core::game_to_px(cal, world[0], world[1]);
    EXPECT_NEAR(back.px, 1234.5, 1e-6);
    EXPECT_NEAR(back.py, 4321.0, 1e-6);
}

}  // namespace
