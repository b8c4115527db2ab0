/*
 * Turns positions and trails from world centimetres into the records sent to the pages, and those
 * records into JSON. Positions and both forms of trail, live segments and point pairs read from a
 * file, go through the same game_to_px conversion, so they line up on one calibration. The
 * functions keep no state and take no locks; a caller that passes the live tracker or its segments
 * must hold the tracker's lock.
 */
#include "state/position_records.hpp"

#include "overlay_core/heading.hpp"

namespace thevorn_overlay_lib::state {
namespace {

// Gives three levels of arrays: segments, points, then the pair of coordinates. A segment without
// points stays as an empty array, so positions in the outer array match the input.
base::OrderedJson segments_json(const Segments& segments) {
    base::OrderedJson out = base::OrderedJson::array();
    for (const auto& segment : segments) {
        base::OrderedJson points = base::OrderedJson::array();
        for (const auto& point : segment) points.push_back(base::OrderedJson::array({point[0], point[1]}));
        out.push_back(std::move(points));
    }
    return out;
}

bool young_enough(const std::optional<overlay_core::TimedHeading>& heading, double t) {
    // The limit itself still counts: at t = 1000 a heading from 400 is 600 seconds old and passes,
    // one from 399 does not. A heading stamped later than t has a negative age and passes too.
    return heading && t - heading->t <= kHeadingMaxAgeSeconds;
}

}  // namespace

base::OrderedJson to_json(const PositionUpdate& value) {
    base::OrderedJson out = base::OrderedJson::object();
    out["xCm"] = value.x_cm;
    out["yCm"] = value.y_cm;
    out["zCm"] = value.z_cm;
    out["px"] = value.px;
    out["py"] = value.py;
    // A missing heading is written as null instead of leaving the key out, so the record has the
    // same keys each time.
    out["headingDeg"] = value.heading_deg ? base::OrderedJson(*value.heading_deg) : base::OrderedJson(nullptr);
    out["compassKey"] = value.compass_key ? base::OrderedJson(*value.compass_key) : base::OrderedJson(nullptr);
    out["inBounds"] = value.in_bounds;
    return out;
}

base::OrderedJson to_json(const TrailUpdate& value) {
    base::OrderedJson out = base::OrderedJson::object();
    out["segmentsCm"] = segments_json(value.segments_cm);
    out["segmentsPx"] = segments_json(value.segments_px);
    return out;
}

PositionUpdate make_position_update(double x, double y, double z, std::optional<double> heading,
                                    const overlay_core::MapCalibration& calibration) {
    PositionUpdate update;
    update.x_cm = x;
    update.y_cm = y;
    update.z_cm = z;
    const auto pixel = overlay_core::game_to_px(calibration, x, y);
    update.px = pixel.px;
    update.py = pixel.py;
    update.heading_deg = heading;
    if (heading) update.compass_key = std::string(overlay_core::compass_key(*heading));
    // Bounds are tested on the pixel, not on the world point. A position off the map still gets
    // its pixel values; only the flag differs.
    update.in_bounds = overlay_core::contains_px(pixel.px, pixel.py, calibration);
    return update;
}

std::optional<double> choose_heading(const overlay_core::MoveTracker& tracker, double t) {
    // A young explicit heading wins even over a newer movement heading: at t = 1000, explicit from
    // 500 beats movement from 990.
    if (young_enough(tracker.explicit_heading(), t)) return tracker.explicit_heading()->degrees;
    if (young_enough(tracker.movement_heading(), t)) return tracker.movement_heading()->degrees;
    return std::nullopt;
}

std::vector<PointPair> segment_points_to_px(const overlay_core::TrailSegment& segment,
                                            const overlay_core::MapCalibration& calibration) {
    std::vector<PointPair> out;
    out.reserve(segment.size());
    for (const auto& point : segment) {
        const auto pixel = overlay_core::game_to_px(calibration, point.x, point.y);
        out.push_back({pixel.px, pixel.py});
    }
    return out;
}

TrailUpdate trail_payload(const std::vector<overlay_core::TrailSegment>& segments,
                          const overlay_core::MapCalibration& calibration) {
    TrailUpdate update;
    update.segments_cm.reserve(segments.size());
    update.segments_px.reserve(segments.size());
    for (const auto& segment : segments) {
        std::vector<PointPair> cm;
        cm.reserve(segment.size());
        for (const auto& point : segment) cm.push_back({point.x, point.y});
        update.segments_cm.push_back(std::move(cm));
        // Both lists are filled in step, so the same segment and point index names one point in
        // centimetres and in pixels.
        update.segments_px.push_back(segment_points_to_px(segment, calibration));
    }
    return update;
}

TrailUpdate trail_payload(const std::vector<std::vector<PointPair>>& segments_cm,
                          const overlay_core::MapCalibration& calibration) {
    TrailUpdate update;
    // The centimetre pairs already have the record's form and are copied unchanged; only the pixel
    // list is computed.
    update.segments_cm = segments_cm;
    update.segments_px.reserve(segments_cm.size());
    for (const auto& segment : segments_cm) {
        std::vector<PointPair> px;
        px.reserve(segment.size());
        for (const auto& point : segment) {
            const auto pixel = overlay_core::game_to_px(calibration, point[0], point[1]);
            px.push_back({pixel.px, pixel.py});
        }
        update.segments_px.push_back(std::move(px));
    }
    return update;
}

TrailUpdate empty_trail() { return TrailUpdate{}; }

}  // namespace thevorn_overlay_lib::state
