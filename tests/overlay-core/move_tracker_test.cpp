/*
 * Feeds position samples to a MoveTracker and checks what it reports: the flags returned by
 * update, the trail segments, the movement heading with its anchor, the heading set by hand and
 * the bearing to a point. A stepped walk fixes the exact thresholds, small tests cover angle
 * reduction and the north offset, and a long random walk checks rules that must hold after any
 * sample. The tracker carries state from call to call, so the order of samples is part of what is
 * expected. Positions are in centimetres, distances in metres, times in seconds.
 */
#include "overlay_core/move_tracker.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "overlay_core/heading.hpp"

namespace overlay_core {

// Found by GoogleTest through argument-dependent lookup.
void PrintTo(const MoveUpdate& u, std::ostream* os) {
    *os << "{stationary=" << u.stationary << " started=" << u.segment_started
        << " added=" << u.point_added << "}";
}

namespace {

MapCalibration calibration_with_offset(double north_offset_deg) {
    MapCalibration cal = default_calibration();
    cal.north_offset_deg = north_offset_deg;
    return cal;
}

MoveTracker default_tracker(double north_offset_deg = 0.0) {
    return MoveTracker(TrailThresholds{}, calibration_with_offset(north_offset_deg));
}

constexpr MoveUpdate kNone{false, false, false};
constexpr MoveUpdate kStationary{true, false, false};
constexpr MoveUpdate kAdded{false, false, true};
// A new segment begins with the sample that started it, so the point flag is set as well.
constexpr MoveUpdate kStarted{false, true, true};

struct Step {
    const char* what;
    bool reset = false;  // reset_trail instead of a sample
    // North is falling x and east is growing y, so (-1000, 0) lies 10 m north of the origin.
    double x = 0.0;
    double y = 0.0;
    double t = 0.0;
    MoveUpdate flags{};
    std::optional<double> movement_heading;  // expected after the step; nullopt = none yet
    std::size_t segments = 0;
    std::size_t last_segment_points = 0;
    std::optional<double> anchor_t;  // checked when given
};

// One walk through the tracker's rules with the default thresholds (900 s, 200 m, 5 m).
TEST(MoveTracker, SteppedScenario) {
    // Rows build on each other, so moving or dropping one changes what follows. A break needs more
    // than the limit: 9007 - 8107 = 900 s and 45200.5 - 25200.5 = 20000 cm = 200 m both stay in
    // the segment. The five 4 m steps end 20 m from the last trail point yet add none, because a
    // step is measured from the previous sample. The heading is measured from the anchor instead:
    // from 45200.5 to 43200.5 is 20 m, enough to turn it north.
    const Step steps[] = {
        {"first sample starts a segment", false, 0, 0, 0, kStarted, std::nullopt, 1, 1, 0.0},
        {"10 m north adds, reach too short for a heading", false, -1000, 0, 1, kAdded, std::nullopt, 1, 2, 0.0},
        {"25 m reach gives north", false, -2500, 0, 2, kAdded, 0.0, 1, 3, 2.0},
        {"east", false, -2500, 2500, 3, kAdded, 90.0, 1, 4, 3.0},
        {"south", false, 0, 2500, 4, kAdded, 180.0, 1, 5, 4.0},
        {"west", false, 0, 0, 5, kAdded, 270.0, 1, 6, 5.0},
        {"0.5 cm is stationary", false, 0.5, 0, 6, kStationary, 270.0, 1, 6, 5.0},
        {"same place two hours later: stationary, anchor reset by the pause", false, 0.5, 0, 7206,
         kStationary, 270.0, 1, 6, 7206.0},
        {"1 m after 901 s starts a segment", false, 100.5, 0, 8107, kStarted, 270.0, 2, 1, 8107.0},
        {"1 m after exactly 900 s is no break and too short a step", false, 200.5, 0, 9007, kNone,
         270.0, 2, 1, 8107.0},
        {"250 m jump starts a segment and resets the anchor", false, 25200.5, 0, 9008, kStarted,
         270.0, 3, 1, 9008.0},
        {"exactly 200 m is no break; reach 200 m gives south", false, 45200.5, 0, 9009, kAdded,
         180.0, 3, 2, 9009.0},
        {"4 m step adds nothing", false, 44800.5, 0, 9010, kNone, 180.0, 3, 2, 9009.0},
        {"4 m step", false, 44400.5, 0, 9011, kNone, 180.0, 3, 2, 9009.0},
        {"4 m step", false, 44000.5, 0, 9012, kNone, 180.0, 3, 2, 9009.0},
        {"4 m step", false, 43600.5, 0, 9013, kNone, 180.0, 3, 2, 9009.0},
        {"4 m step reaching 20 m updates the heading only", false, 43200.5, 0, 9014, kNone, 0.0, 3,
         2, 9014.0},
        {"reset leaves one empty segment", true, 0, 0, 0, kNone, 0.0, 1, 0, 9014.0},
        {"a 10 m step fills the empty segment", false, 42200.5, 0, 9015, kAdded, 0.0, 1, 1, 9014.0},
        {"reset again", true, 0, 0, 0, kNone, 0.0, 1, 0, 9014.0},
        {"a break replaces the empty segment", false, 12200.5, 0, 9016, kStarted, 0.0, 1, 1, 9016.0},
    };

    MoveTracker tracker = default_tracker();
    EXPECT_TRUE(tracker.segments().empty());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // No sample is fed here, so the row's position, time and flags are not used; heading and
        // anchor must come through the reset unchanged.
        if (s.reset) {
            tracker.reset_trail();
        } else {
            EXPECT_EQ(tracker.update(s.x, s.y, 0.0, s.t), s.flags);
            // The last position follows the sample even when the trail gains no point.
            ASSERT_TRUE(tracker.last());
            EXPECT_EQ(tracker.last()->x, s.x);
            EXPECT_EQ(tracker.last()->t, s.t);
        }
        if (s.movement_heading) {
            ASSERT_TRUE(tracker.movement_heading());
            EXPECT_NEAR(tracker.movement_heading()->degrees, *s.movement_heading, 1e-9);
        } else {
            EXPECT_FALSE(tracker.movement_heading());
        }
        // Fatal, because back() on an empty list would be undefined.
        ASSERT_EQ(tracker.segments().size(), s.segments);
        EXPECT_EQ(tracker.segments().back().size(), s.last_segment_points);
        if (s.anchor_t) {
            ASSERT_TRUE(tracker.anchor());
            EXPECT_EQ(tracker.anchor()->t, *s.anchor_t);
        }
    }
    EXPECT_FALSE(tracker.explicit_heading());
}

TEST(MoveTracker, SetHeadingReducesIntoRangeAndIgnoresNonFinite) {
    MoveTracker tracker = default_tracker();
    // The cases share one tracker, so an ignored value shows as the previous result: -30 gives
    // 330, and NaN, nullopt and infinity must then leave 330 in place.
    const struct {
        std::optional<double> given;
        double expected;  // stored heading after the call
    } cases[] = {
        {370.0, 10.0},
        {-30.0, 330.0},
        {std::numeric_limits<double>::quiet_NaN(), 330.0},
        {std::nullopt, 330.0},
        {std::numeric_limits<double>::infinity(), 330.0},
        {720.0, 0.0},
        {-1e-15, 0.0},  // would round to 360 after the shift
        {359.5, 359.5},
    };
    double t = 0.0;
    for (const auto& c : cases) {
        tracker.set_heading(c.given, ++t);
        ASSERT_TRUE(tracker.explicit_heading());
        EXPECT_EQ(tracker.explicit_heading()->degrees, c.expected);
    }
}

TEST(MoveTracker, BearingFromLastPositionWithNorthOffset) {
    MoveTracker tracker = default_tracker();
    // Before the first sample there is no position to measure from.
    EXPECT_FALSE(tracker.bearing_to(100, 100));
    tracker.update(0, 0, 0, 0);
    auto north = tracker.bearing_to(-1000, 0);
    ASSERT_TRUE(north);
    EXPECT_EQ(north->degrees, 0.0);
    EXPECT_EQ(north->distance_m, 10.0);
    auto west = tracker.bearing_to(0, -1000);
    ASSERT_TRUE(west);
    EXPECT_NEAR(west->degrees, 270.0, 1e-9);
    EXPECT_EQ(west->distance_m, 10.0);

    MoveTracker offset = default_tracker(15.0);
    offset.update(0, 0, 0, 0);
    // The offset is added to the plain angle: west 270 + 15 = 285, north-west 315 + 15 = 330.
    EXPECT_NEAR(offset.bearing_to(0, -1000)->degrees, 285.0, 1e-9);
    EXPECT_NEAR(offset.bearing_to(-1000, -1000)->degrees, 330.0, 1e-9);
    // 30 m north is far enough from the anchor for a heading, which takes the same offset: 0 + 15.
    offset.update(-3000, 0, 0, 1);
    ASSERT_TRUE(offset.movement_heading());
    EXPECT_NEAR(offset.movement_heading()->degrees, 15.0, 1e-9);
}

TEST(MoveTracker, HeadingJustBelowZeroStaysInRange) {
    // Moving due north with a tiny negative offset lands on -1e-15 before the shift.
    MoveTracker tracker = default_tracker(-1e-15);
    tracker.update(0, 0, 0, 0);
    tracker.update(-3000, 0, 0, 1);
    ASSERT_TRUE(tracker.movement_heading());
    EXPECT_EQ(tracker.movement_heading()->degrees, 0.0);
    // Still due north, from x = -3000 to -6000, so bearing_to meets the same rounding at 360 as
    // the movement heading.
    EXPECT_EQ(tracker.bearing_to(-6000, 0)->degrees, 0.0);
    EXPECT_EQ(normalize_degrees(360.0), 0.0);
    EXPECT_EQ(normalize_degrees(-360.0), 0.0);
}

TEST(MoveTracker, RandomWalkKeepsTrailAndHeadingInvariants) {
    // The fixed seed repeats the same walk on each run with the same standard library.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    MoveTracker tracker(TrailThresholds{}, calibration_with_offset(-1e-15));
    double x = 0.0, y = 0.0, t = 0.0;
    for (int i = 0; i < 20000; ++i) {
        // Out of 100 values: 0-1 reset, 2-5 teleport, 6-9 long pause, 10-19 a shift below 0.5 cm,
        // 20-24 no move, 25-29 due north, the rest an ordinary step of 1 to 31 m.
        const int k = kind(rng);
        if (k < 2) {
            tracker.reset_trail();
            continue;
        }
        double metres = 1.0 + 30.0 * unit(rng);
        double dt = 1.0 + 5.0 * unit(rng);
        if (k < 6) metres = 250.0 + 1000.0 * unit(rng);  // teleport
        else if (k < 10) dt = 1000.0 + 1000.0 * unit(rng);  // pause
        else if (k < 20) metres = 0.005 * unit(rng);  // standing still
        else if (k < 25) metres = 0.0;
        const double a = (k < 30 && k >= 25) ? 0.0 : angle(rng);  // due north now and then
        // Metres to centimetres, with north as falling x: a = 0 and 10 m lower x by 1000.
        x -= std::cos(a) * metres * 100.0;
        y += std::sin(a) * metres * 100.0;
        t += dt;

        const MoveUpdate u = tracker.update(x, y, 0.0, t);
        tracker.set_heading(360.0 * (unit(rng) * 4.0 - 2.0), t);
        SCOPED_TRACE(i);
        EXPECT_FALSE(u.stationary && (u.point_added || u.segment_started));
        EXPECT_TRUE(!u.segment_started || u.point_added);
        const auto& segments = tracker.segments();
        ASSERT_FALSE(segments.empty());
        for (std::size_t s = 0; s + 1 < segments.size(); ++s) {
            ASSERT_FALSE(segments[s].empty()) << "empty segment before a started one at " << s;
        }
        if (u.point_added) {
            EXPECT_EQ(segments.back().back().x, x);
            EXPECT_EQ(segments.back().back().y, y);
        }
        for (const auto& heading : {tracker.movement_heading(), tracker.explicit_heading()}) {
            if (!heading) continue;
            ASSERT_GE(heading->degrees, 0.0);
            ASSERT_LT(heading->degrees, 360.0);
        }
        // The target lies up to 10 m due north, so the offset of -1e-15 brings the bearing to the
        // edge at 360 again.
        const auto bearing = tracker.bearing_to(x - 1000.0 * unit(rng), y);
        ASSERT_TRUE(bearing);
        ASSERT_GE(bearing->degrees, 0.0);
        ASSERT_LT(bearing->degrees, 360.0);
    }
}

}  // namespace
}  // namespace overlay_core
