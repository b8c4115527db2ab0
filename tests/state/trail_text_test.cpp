// The trail payload text kept and grown point by point reads exactly as the whole payload written
// at once, through every way the trail changes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/map_source.hpp"
#include "state/position_records.hpp"
#include "state/trail_text.hpp"

namespace thevorn_overlay_lib::state {
namespace {

using overlay_core::MapSource;

std::string whole(const TrailTracker& tracker, const overlay_core::MapCalibration& calibration) {
    return base::to_compact_json(to_json(trail_payload(tracker.segments(), calibration)));
}

TrailTracker fresh_tracker() {
    overlay_core::TrailThresholds thresholds;
    thresholds.break_after_s = 60.0;
    thresholds.break_after_metres = 200.0;
    thresholds.min_node_distance_m = 5.0;
    return TrailTracker(overlay_core::MoveTracker(thresholds, overlay_core::default_calibration()));
}

// A walk with steps under and over the spacing, jumps and pauses that open segments, standing
// still, odd coordinates, clears of the trail and changes of the basemap.
TEST(TrailText, GrowingTextEqualsTheWholePayloadAfterEveryChange) {
    for (const unsigned seed : {1u, 7u, 42u}) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        auto tracker = fresh_tracker();
        const overlay_core::MapCalibration* calibration = &overlay_core::calibration_for_source(MapSource::Kestrow);
        double x = -123456.789;
        double y = 98765.4321;
        double t = 0;
        for (int step = 0; step < 3000; ++step) {
            const double roll = unit(random);
            if (roll < 0.01) {
                tracker.reset_trail();
            } else if (roll < 0.02) {
                calibration = &overlay_core::calibration_for_source(roll < 0.015 ? MapSource::VornmapsLight : MapSource::Kestrow);
            } else if (roll < 0.04) {
                x += 50000.0;  // a jump of 500 m: a new segment
            } else if (roll < 0.05) {
                t += 120.0;  // a pause: a new segment
            } else if (roll < 0.1) {
                // standing still
            } else {
                x += (unit(random) - 0.3) * 1500.0 + 1e-7;
                y += (unit(random) - 0.5) * 1500.0;
            }
            t += 1.0;
            const auto moved = tracker.update(x, y, 0.0, t);
            // The road asks for the text only when a point was added; ask at other times too.
            if (moved.point_added || roll < 0.2) {
                ASSERT_EQ(tracker.trail_payload_text(*calibration), whole(tracker, *calibration))
                    << "seed " << seed << " step " << step;
            }
        }
    }
}

TEST(TrailText, EdgeShapesOfTheTrail) {
    const auto& calibration = overlay_core::default_calibration();
    auto tracker = fresh_tracker();
    EXPECT_EQ(tracker.trail_payload_text(calibration), R"({"segmentsCm":[],"segmentsPx":[]})");
    tracker.reset_trail();  // one empty segment
    EXPECT_EQ(tracker.trail_payload_text(calibration), whole(tracker, calibration));
    EXPECT_EQ(tracker.trail_payload_text(calibration).substr(0, 19), R"({"segmentsCm":[[]],)");
    tracker.update(100.0, 200.0, 0.0, 1.0);
    EXPECT_EQ(tracker.trail_payload_text(calibration), whole(tracker, calibration));
    // Cleared behind the text's back and refilled to the same length: still the new points.
    tracker.MoveTracker::reset_trail();
    tracker.update(100000.0, 200.0, 0.0, 2.0);
    tracker.update(100000.0, 900.0, 0.0, 3.0);
    EXPECT_EQ(tracker.trail_payload_text(calibration), whole(tracker, calibration));
}

}  // namespace
}  // namespace thevorn_overlay_lib::state
