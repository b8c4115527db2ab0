#pragma once
// The text of the trail payload {"segmentsCm", "segmentsPx"} for a trail that grows point by
// point: the points added since the last text are written onto the kept text, so a point costs
// the same however long the trail is (apart from copying the text out). The same bytes as
// base::to_compact_json of the whole payload.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "overlay_core/calibration.hpp"
#include "overlay_core/move_tracker.hpp"

namespace thevorn_overlay_lib::state {

class TrailText {
public:
    // The payload text of `segments` on `calibration`. Anything other than points added at the
    // end since the last call (a new calibration, a shorter trail) writes the whole text again.
    std::string payload(const std::vector<overlay_core::TrailSegment>& segments,
                        const overlay_core::MapCalibration& calibration);
    // The trail was replaced: the next payload starts afresh.
    void forget() { written_.reset(); }

private:
    // One of the two lists: the finished segments, then the points of the segment still growing.
    struct Side {
        std::string closed;  // "[[x,y],...]" per finished segment, separated by commas
        std::string open;    // "[x,y]" per point of the growing segment, separated by commas
    };
    struct Written {
        overlay_core::MapCalibration calibration;
        std::size_t closed_segments = 0;  // segments[0 .. closed_segments) are in `closed`
        std::size_t open_points = 0;      // points of segments[closed_segments] in `open`
        // Points written at the joints, to tell a trail replaced to the same length.
        overlay_core::TrailPoint open_first;
        overlay_core::TrailPoint open_last;
        std::size_t last_closed_size = 0;
        overlay_core::TrailPoint last_closed_back;
    };

    bool grows_from(const std::vector<overlay_core::TrailSegment>& segments,
                    const overlay_core::MapCalibration& calibration) const;
    void add_point(const overlay_core::TrailPoint& point, const overlay_core::MapCalibration& calibration);
    void close_segment();

    std::optional<Written> written_;
    Side cm_;
    Side px_;
};

// A movement tracker with the kept text of its trail payload, guarded by the same lock.
class TrailTracker : public overlay_core::MoveTracker {
public:
    explicit TrailTracker(overlay_core::MoveTracker tracker) : MoveTracker(std::move(tracker)) {}

    void reset_trail() {
        MoveTracker::reset_trail();
        trail_text.forget();
    }
    std::string trail_payload_text(const overlay_core::MapCalibration& calibration) {
        return trail_text.payload(segments(), calibration);
    }

    TrailText trail_text;
};

}  // namespace thevorn_overlay_lib::state
