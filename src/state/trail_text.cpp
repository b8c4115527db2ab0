/*
 * Builds the trail's JSON text in two parallel lists, world points and map pixels, and appends
 * only what is new. payload asks grows_from whether the kept text still matches the start of the
 * trail, and drops it if not. It then writes the missing points, closing each segment that has
 * another after it. Both lists advance together, so one set of counters in written_ describes
 * both.
 */
#include "state/trail_text.hpp"

#include "base/json.hpp"

namespace thevorn_overlay_lib::state {
namespace {

bool same(const overlay_core::TrailPoint& a, const overlay_core::TrailPoint& b) { return a.x == b.x && a.y == b.y; }

void append_pair(std::string& out, double a, double b) {
    out.push_back('[');
    base::append_json_number(out, a);
    out.push_back(',');
    base::append_json_number(out, b);
    out.push_back(']');
}

// With closed "[[1,2]]" and open "[3,4]" this writes [[[1,2]],[[3,4]]]. has_open is separate from
// the text because a growing segment without points must still appear as [].
void append_list(std::string& out, const std::string& closed, const std::string& open, bool has_open) {
    out.push_back('[');
    out += closed;
    if (has_open) {
        if (!closed.empty()) out.push_back(',');
        out.push_back('[');
        out += open;
        out.push_back(']');
    }
    out.push_back(']');
}

}  // namespace

// Compares only sizes and the points at the joints, so the check costs the same for a long trail.
// It relies on points already written not being edited in place; a reset trail goes through forget
// instead.
bool TrailText::grows_from(const std::vector<overlay_core::TrailSegment>& segments,
                           const overlay_core::MapCalibration& calibration) const {
    if (!written_ || !(written_->calibration == calibration)) return false;
    const auto& w = *written_;
    if (segments.size() < w.closed_segments) return false;
    if (w.closed_segments > 0) {
        const auto& last_closed = segments[w.closed_segments - 1];
        if (last_closed.size() != w.last_closed_size) return false;
        if (!last_closed.empty() && !same(last_closed.back(), w.last_closed_back)) return false;
    }
    // Here the growing segment is gone, so the kept text fits only if none of its points were
    // written. Returning also keeps the index below in range.
    if (segments.size() == w.closed_segments) return w.open_points == 0;
    const auto& open = segments[w.closed_segments];
    if (open.size() < w.open_points) return false;
    // The zero test comes first because front() needs a segment with points.
    return w.open_points == 0 || (same(open.front(), w.open_first) && same(open[w.open_points - 1], w.open_last));
}

void TrailText::add_point(const overlay_core::TrailPoint& point, const overlay_core::MapCalibration& calibration) {
    const auto pixel = overlay_core::game_to_px(calibration, point.x, point.y);
    if (!cm_.open.empty()) {
        cm_.open.push_back(',');
        px_.open.push_back(',');
    }
    append_pair(cm_.open, point.x, point.y);
    append_pair(px_.open, pixel.px, pixel.py);
}

// Moves the growing text into the finished text on both sides. The count goes up only after the
// loop, so both sides make the same choice about the comma.
void TrailText::close_segment() {
    written_->last_closed_size = written_->open_points;
    written_->last_closed_back = written_->open_last;
    for (Side* side : {&cm_, &px_}) {
        if (written_->closed_segments > 0) side->closed.push_back(',');
        side->closed.push_back('[');
        side->closed += side->open;
        side->closed.push_back(']');
        side->open.clear();
    }
    ++written_->closed_segments;
    written_->open_points = 0;
}

std::string TrailText::payload(const std::vector<overlay_core::TrailSegment>& segments,
                               const overlay_core::MapCalibration& calibration) {
    if (!grows_from(segments, calibration)) {
        written_ = Written{calibration};
        cm_ = Side{};
        px_ = Side{};
    }
    auto& w = *written_;
    while (w.closed_segments < segments.size()) {
        const auto& segment = segments[w.closed_segments];
        for (; w.open_points < segment.size(); ++w.open_points) {
            add_point(segment[w.open_points], calibration);
            if (w.open_points == 0) w.open_first = segment[0];
            w.open_last = segment[w.open_points];
        }
        // For segments of 3 and 2 points, the first is closed and the second stays open with
        // open_points 2. A third point there then costs one add_point on the next call.
        if (w.closed_segments + 1 == segments.size()) break;  // the last segment may still grow
        close_segment();
    }
    // False for an empty trail, which gives [] for both lists.
    const bool has_open = w.closed_segments < segments.size();
    std::string out;
    // The fixed keys, brackets and commas take at most 39 characters, so the text fits without
    // growing.
    out.reserve(cm_.closed.size() + cm_.open.size() + px_.closed.size() + px_.open.size() + 40);
    out += "{\"segmentsCm\":";
    append_list(out, cm_.closed, cm_.open, has_open);
    out += ",\"segmentsPx\":";
    append_list(out, px_.closed, px_.open, has_open);
    out.push_back('}');
    return out;
}

}  // namespace thevorn_overlay_lib::state
