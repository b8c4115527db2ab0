/*
 * Feeds raw game positions into app::update_position and checks what comes out on each side: the
 * events the fixture's outlets record, the lines of the trail file, and the position the state
 * gives back. Coordinates go in as centimetres and leave both unchanged and converted to map
 * pixels by the calibration of the chosen basemap. Headings depend on age, so tests move the
 * fixture's clock by hand instead of sleeping. Tests that look at a later update clear the
 * recorded events first, because the outlets keep collecting.
 */
#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/position_pipeline.hpp"
#include "overlay_core/calibration.hpp"
#include "../state/state_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using state_test::StateFixture;
namespace app = thevorn_overlay_lib::app;
namespace st = thevorn_overlay_lib::state;

using Road = StateFixture;

// Keys come back in iteration order, so comparing the result with a vector checks the order of the
// fields as well as their names.
std::vector<std::string> keys_of(const base::OrderedJson& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST_F(Road, FirstPositionStartsASegmentInEventsAndFile) {
    auto& state = make_state();
    app::update_position(state, outlets_, 100000.0, 50000.0, 300.0, std::nullopt);

    // The order is part of the check: position first, then the trail, then presence.
    EXPECT_EQ(outlets_.names(), (std::vector<std::string>{"position://update", "trail://changed", "presence"}));
    const auto calls = outlets_.calls();
    const auto& position = calls[0].payload;
    EXPECT_EQ(keys_of(position), (std::vector<std::string>{"xCm", "yCm", "zCm", "px", "py", "headingDeg",
                                                           "compassKey", "inBounds"}));
    const auto& cal = overlay_core::calibration_for_source(overlay_core::MapSource::Kestrow);
    // The axes cross: px comes from game Y and py from game X. The calibration counts in thousands
    // of centimetres, so 50000 becomes 50.0 and 100000 becomes 100.0 before scaling to the image
    // size.
    EXPECT_DOUBLE_EQ(position["px"].get<double>(), (50.0 - cal.min_Y) / (cal.max_Y - cal.min_Y) * cal.image_width_px);
    EXPECT_DOUBLE_EQ(position["py"].get<double>(), (100.0 - cal.min_X) / (cal.max_X - cal.min_X) * cal.image_height_px);
    EXPECT_TRUE(position["headingDeg"].is_null());
    EXPECT_TRUE(position["compassKey"].is_null());
    EXPECT_TRUE(position["inBounds"].get<bool>());

    const auto& trail = calls[1].payload;
    EXPECT_EQ(keys_of(trail), (std::vector<std::string>{"segmentsCm", "segmentsPx"}));
    // One segment holding one point; the height is left out of the trail, though the file line
    // below keeps it as z.
    EXPECT_EQ(trail["segmentsCm"].dump(), "[[[100000.0,50000.0]]]");
    EXPECT_EQ(trail["segmentsPx"][0][0][0].get<double>(), position["px"].get<double>());
    EXPECT_EQ(calls[2].payload.dump(), "[100000.0,50000.0,300.0,null]");

    const auto lines = trail_lines();
    // A new segment costs two lines: a break marker, then the point itself.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].value("break", false), true);
    EXPECT_EQ(lines[1]["x"].get<double>(), 100000.0);
    EXPECT_EQ(lines[1]["z"].get<double>(), 300.0);
}

TEST_F(Road, StandingStillSendsThePositionOnly) {
    auto& state = make_state();
    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, std::nullopt);
    outlets_.clear();
    // Half a centimetre on x and y counts as standing still, and the jump in height from 0 to 999
    // does not change that.
    app::update_position(state, outlets_, 100000.5, 50000.5, 999.0, std::nullopt);
    EXPECT_EQ(outlets_.names(), (std::vector<std::string>{"position://update", "presence"}));
    EXPECT_EQ(trail_lines().size(), 2u);
}

TEST_F(Road, PointsCloserThanTheSpacingReachTheFileButNotTheTrail) {
    auto& state = make_state();
    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, std::nullopt);
    outlets_.clear();
    app::update_position(state, outlets_, 100100.0, 50000.0, 0.0, std::nullopt);  // 1 m
    EXPECT_EQ(outlets_.named("trail://changed").size(), 0u);
    // The break, the first point and this one: the file takes points that are too close together
    // for the drawn trail.
    EXPECT_EQ(trail_lines().size(), 3u);
}

TEST_F(Road, HeadingChoiceFollowsTheAgeLimit) {
    auto& state = make_state();
    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, -90.0);
    auto now = st::get_current_position(state);
    ASSERT_TRUE(now);
    // Headings are brought into 0 to 360, so -90 reads back as 270.
    EXPECT_EQ(now->heading_deg, 270.0);
    EXPECT_EQ(now->compass_key, "dir.W");

    // The limit is inclusive: at exactly 600 s the heading still holds, one millisecond later it
    // is gone.
    clock_.advance(600s);
    now = st::get_current_position(state);
    EXPECT_EQ(now->heading_deg, 270.0);
    clock_.advance(1ms);
    now = st::get_current_position(state);
    EXPECT_FALSE(now->heading_deg);
    EXPECT_FALSE(now->compass_key);

    // Walking 30 m south gives a movement heading, which stands in once the explicit one is old.
    app::update_position(state, outlets_, 103000.0, 50000.0, 0.0, std::nullopt);
    now = st::get_current_position(state);
    // Growing x means south: x rose by 3000 while y stayed, which gives 180.
    EXPECT_EQ(now->heading_deg, 180.0);
    const double moved_at = state.seconds_since_start();
    // A fresh explicit heading wins over the movement heading.
    app::update_position(state, outlets_, 103000.0, 50000.0, 0.0, 45.0);
    EXPECT_EQ(st::get_current_position(state)->compass_key, "dir.NE");
    // A duration in double does not convert to whole nanoseconds by itself, hence the cast.
    clock_.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(600.001)));
    EXPECT_FALSE(st::get_current_position(state)->heading_deg);
    // The movement heading is past the limit too, so the missing heading above covers both
    // sources, not just the explicit one.
    EXPECT_GT(state.seconds_since_start() - moved_at, 600.0);
}

TEST(CompassKey, Table) {
    const auto& cal = overlay_core::default_calibration();
    const struct {
        double heading;
        const char* key;
    } cases[] = {{0, "dir.N"},     {22.4, "dir.N"},   {22.5, "dir.NE"},  {67.5, "dir.E"},   {90, "dir.E"},
                 {135, "dir.SE"},  {180, "dir.S"},    {225, "dir.SW"},   {270, "dir.W"},    {315, "dir.NW"},
                 {337.4, "dir.NW"}, {337.5, "dir.N"}, {359.99, "dir.N"}, {-90, "dir.W"},    {720 + 45, "dir.NE"}};
    for (const auto& c : cases) {
        const auto update = st::make_position_update(0, 0, 0, c.heading, cal);
        EXPECT_EQ(update.compass_key, c.key) << c.heading;
    }
    EXPECT_FALSE(st::make_position_update(0, 0, 0, std::nullopt, cal).compass_key);
}

TEST_F(Road, NonFinitePositionsAreDropped) {
    auto& state = make_state();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One bad value per tuple, in a different coordinate every time, so a check that forgets x, y
    // or z fails here.
    for (const auto& [x, y, z] : {std::tuple{nan, 1.0, 1.0}, std::tuple{1.0, inf, 1.0}, std::tuple{1.0, 1.0, -inf}}) {
        app::update_position(state, outlets_, x, y, z, 10.0);
    }
    EXPECT_TRUE(outlets_.calls().empty());
    EXPECT_FALSE(st::get_current_position(state));
    EXPECT_TRUE(trail_lines().empty());
    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, std::nullopt);
    // Break and point, as for a very first position: the dropped ones left nothing behind to
    // continue from.
    EXPECT_EQ(trail_lines().size(), 2u);
}

TEST_F(Road, RebroadcastOrder) {
    auto& state = make_state();
    st::rebroadcast_state(state, outlets_);
    // No position has been set yet, so the list starts with the trail and has no position event.
    EXPECT_EQ(outlets_.names(),
              (std::vector<std::string>{"trail://changed", "settings://changed", "waypoints://changed", "dino"}));
    EXPECT_EQ(outlets_.calls()[0].payload.dump(), R"({"segmentsCm":[],"segmentsPx":[]})");
    EXPECT_EQ(outlets_.calls()[1].payload["map"]["basemap"], "kestrow");
    EXPECT_TRUE(outlets_.calls()[2].payload.is_null());

    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, std::nullopt);
    const double kestrow_px = outlets_.named("position://update").back().payload["px"].get<double>();
    outlets_.clear();
    set_basemap("vornmaps_dark");
    st::rebroadcast_state(state, outlets_);
    EXPECT_EQ(outlets_.names(), (std::vector<std::string>{"position://update", "trail://changed", "settings://changed",
                                                          "waypoints://changed", "dino"}));
    const auto moved = outlets_.calls()[0].payload;
    const auto& dark = overlay_core::calibration_for_source(overlay_core::MapSource::VornmapsDark);
    // The pixels are worked out again for the new basemap while the centimetres below stay the
    // same.
    EXPECT_NE(moved["px"].get<double>(), kestrow_px);
    EXPECT_DOUBLE_EQ(moved["px"].get<double>(), overlay_core::game_to_px(dark, 100000.0, 50000.0).px);
    EXPECT_EQ(moved["xCm"].get<double>(), 100000.0);
}

class NoTrails : public StateFixture {
protected:
    // Overrides the fixture's settings so that the state is made with the trail switched off.
    base::Json settings_tree() const override { return base::Json{{"trail", {{"enabled", false}}}}; }
};

TEST_F(NoTrails, PositionsStillReachWindowsAndRoomWithoutAFile) {
    auto& state = make_state();
    EXPECT_FALSE(*state.trail_file.lock());
    app::update_position(state, outlets_, 100000.0, 50000.0, 0.0, std::nullopt);
    // Switching the trail off stops the file, not the events.
    EXPECT_EQ(outlets_.names(), (std::vector<std::string>{"position://update", "trail://changed", "presence"}));
    std::error_code ec;
    // The folder may be absent or empty. The error_code overloads keep a missing folder from
    // throwing.
    EXPECT_FALSE(std::filesystem::exists(trails(), ec) && !std::filesystem::is_empty(trails(), ec));
}

}  // namespace
