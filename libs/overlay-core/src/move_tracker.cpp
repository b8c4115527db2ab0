/*
 * Turns a stream of position samples into a segmented trail and a direction of travel. Each update
 * measures the step from the previous sample to decide whether the trail grows or breaks, and
 * separately the reach from an older anchor, so a heading rests on a longer baseline than one
 * step. An explicitly given heading is kept apart from the one derived from movement.
 */
#include "overlay_core/move_tracker.hpp"

#include <cmath>
#include <utility>

#include "overlay_core/heading.hpp"

namespace overlay_core {

namespace {
// Below this step a sample counts as standing still.
constexpr double kStationaryMetres = 0.01;
// Movement must reach this far from the anchor before it gives a heading.
constexpr double kHeadingReachMetres = 20.0;
}  // namespace

MoveTracker::MoveTracker(TrailThresholds thresholds, MapCalibration calibration)
    : calibration_(std::move(calibration)),
      break_after_s_(thresholds.break_after_s),
      break_after_metres_(thresholds.break_after_metres),
      min_node_distance_m_(thresholds.min_node_distance_m) {}

void MoveTracker::drop_trailing_empty_segment() {
    if (!segments_.empty() && segments_.back().empty()) segments_.pop_back();
}

void MoveTracker::update_anchor(const TrackSample& sample) {
    if (!anchor_) {
        anchor_ = sample;
        return;
    }
    const double dx = sample.x - anchor_->x;
    const double dy = sample.y - anchor_->y;
    const double reach = distance_m(dx, dy);
    if (sample.t - anchor_->t > break_after_s_ || reach > break_after_metres_) {
        // A pause or a jump says nothing about the direction of travel.
        anchor_ = sample;
    } else if (reach >= kHeadingReachMetres) {
        // With limits wide enough, two straight 12 m steps give no heading at the first and one at
        // the second, 24 m from the anchor.
        movement_heading_ =
            TimedHeading{heading_from_displacement(dx, dy, calibration_.north_offset_deg), sample.t};
        anchor_ = sample;
    }
}

MoveUpdate MoveTracker::update(double x, double y, double z, double t) {
    const TrackSample sample{x, y, z, t};
    if (!last_) {
        drop_trailing_empty_segment();
        segments_.push_back(TrailSegment{TrailPoint{x, y}});
        anchor_ = sample;
        last_ = sample;
        return MoveUpdate{false, true, true};
    }

    const double step = distance_m(x - last_->x, y - last_->y);
    update_anchor(sample);

    MoveUpdate result;
    // Tested before the break rule, so a late sample at the same spot opens no segment; it still
    // refreshes last_ below.
    if (step < kStationaryMetres) {
        result.stationary = true;
    } else if (t - last_->t > break_after_s_ || step > break_after_metres_) {
        drop_trailing_empty_segment();
        segments_.push_back(TrailSegment{TrailPoint{x, y}});
        result.segment_started = true;
        result.point_added = true;
    } else if (step >= min_node_distance_m_) {
        // After reset_trail the list ends in an empty segment, which takes this point.
        if (segments_.empty()) segments_.emplace_back();
        segments_.back().push_back(TrailPoint{x, y});
        result.point_added = true;
    }
    last_ = sample;
    return result;
}

void MoveTracker::set_heading(std::optional<double> degrees, double t) {
    // A missing or non-finite heading leaves the former one in place.
    if (!degrees || !std::isfinite(*degrees)) return;
    explicit_heading_ = TimedHeading{normalize_degrees(*degrees), t};
}

std::optional<Bearing> MoveTracker::bearing_to(double x, double y) const {
    if (!last_) return std::nullopt;
    const double dx = x - last_->x;
    const double dy = y - last_->y;
    return Bearing{heading_from_displacement(dx, dy, calibration_.north_offset_deg),
                   distance_m(dx, dy)};
}

void MoveTracker::reset_trail() {
    segments_.clear();
    // Only the trail is cleared: last_ and the anchor stay, so bearing_to keeps working and the
    // next step is still measured from the last sample.
    segments_.emplace_back();
}

}  // namespace overlay_core
