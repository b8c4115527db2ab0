#pragma once
// Turns position samples into a last position, headings and an in-memory trail of segments.
// Not thread-safe by itself: the owner guards it with its own lock.
#include <optional>
#include <vector>

#include "overlay_core/calibration.hpp"

namespace overlay_core {

struct TrackSample {
    double x = 0.0;  // centimetres
    double y = 0.0;
    double z = 0.0;
    double t = 0.0;  // seconds, monotonic
};

struct TimedHeading {
    double degrees = 0.0;  // [0, 360)
    double t = 0.0;
};

struct TrailPoint {
    double x = 0.0;  // centimetres
    double y = 0.0;
};

using TrailSegment = std::vector<TrailPoint>;

struct TrailThresholds {
    double break_after_s = 900.0;
    double break_after_metres = 200.0;
    double min_node_distance_m = 5.0;
};

struct MoveUpdate {
    bool stationary = false;       // under 0.01 m from the last sample; trail unchanged
    bool segment_started = false;  // this sample opened a new segment
    bool point_added = false;      // this sample was added to the trail

    friend bool operator==(const MoveUpdate&, const MoveUpdate&) = default;
};

struct Bearing {
    double degrees = 0.0;  // [0, 360), north offset applied
    double distance_m = 0.0;
};

class MoveTracker {
public:
    MoveTracker(TrailThresholds thresholds, MapCalibration calibration);

    MoveUpdate update(double x, double y, double z, double t);
    // A finite heading is reduced into [0, 360) and kept with t; none or non-finite is ignored.
    void set_heading(std::optional<double> degrees, double t);
    // From the last sample to (x, y); none before the first sample.
    std::optional<Bearing> bearing_to(double x, double y) const;
    // The trail becomes one empty segment; position, anchor and headings stay.
    void reset_trail();

    const std::optional<TrackSample>& last() const { return last_; }
    const std::optional<TimedHeading>& explicit_heading() const { return explicit_heading_; }
    const std::optional<TimedHeading>& movement_heading() const { return movement_heading_; }
    const std::optional<TrackSample>& anchor() const { return anchor_; }
    const MapCalibration& calibration() const { return calibration_; }
    const std::vector<TrailSegment>& segments() const { return segments_; }
    double break_after_s() const { return break_after_s_; }
    double break_after_metres() const { return break_after_metres_; }
    double min_node_distance_m() const { return min_node_distance_m_; }

private:
    void update_anchor(const TrackSample& sample);
    void drop_trailing_empty_segment();

    std::optional<TrackSample> last_;
    std::optional<TimedHeading> explicit_heading_;
    std::optional<TimedHeading> movement_heading_;
    std::optional<TrackSample> anchor_;
    MapCalibration calibration_;
    std::vector<TrailSegment> segments_;
    double break_after_s_;
    double break_after_metres_;
    double min_node_distance_m_;
};

}  // namespace overlay_core
