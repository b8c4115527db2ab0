#pragma once
// The records the position road sends to the pages, keys in declared order, and the pixel
// forms of the tracker's trail.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/move_tracker.hpp"

namespace thevorn_overlay_lib::state {

// An explicit or movement heading older than this (seconds) is no longer shown.
inline constexpr double kHeadingMaxAgeSeconds = 600.0;

struct PositionUpdate {
    double x_cm = 0.0;
    double y_cm = 0.0;
    double z_cm = 0.0;
    double px = 0.0;
    double py = 0.0;
    std::optional<double> heading_deg;
    std::optional<std::string> compass_key;  // present exactly when heading_deg is
    bool in_bounds = false;
};

using PointPair = std::array<double, 2>;
using Segments = std::vector<std::vector<PointPair>>;

struct TrailUpdate {
    Segments segments_cm;
    Segments segments_px;
};

// {"xCm", "yCm", "zCm", "px", "py", "headingDeg", "compassKey", "inBounds"}
base::OrderedJson to_json(const PositionUpdate& value);
// {"segmentsCm", "segmentsPx"}
base::OrderedJson to_json(const TrailUpdate& value);

// Pixels, compass key and in-bounds flag of a position on a calibration.
PositionUpdate make_position_update(double x, double y, double z, std::optional<double> heading,
                                    const overlay_core::MapCalibration& calibration);

// The explicit heading when at most kHeadingMaxAgeSeconds old at `t`, else the movement heading
// under the same rule, else none.
std::optional<double> choose_heading(const overlay_core::MoveTracker& tracker, double t);

std::vector<PointPair> segment_points_to_px(const overlay_core::TrailSegment& segment,
                                            const overlay_core::MapCalibration& calibration);
TrailUpdate trail_payload(const std::vector<overlay_core::TrailSegment>& segments,
                          const overlay_core::MapCalibration& calibration);
// The same for segments read back from a trail file.
TrailUpdate trail_payload(const std::vector<std::vector<PointPair>>& segments_cm,
                          const overlay_core::MapCalibration& calibration);

// {"segmentsCm": [], "segmentsPx": []}
TrailUpdate empty_trail();

}  // namespace thevorn_overlay_lib::state
