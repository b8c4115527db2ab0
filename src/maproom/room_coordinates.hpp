#pragma once
// World points of the room messages ("lat" = game X, down the image; "long" = game Y, across)
// and map pixels of the selected basemap, by the inverse of the pixel-to-world command's formula.
// The calibration is looked up at every conversion, never kept.
#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/map_source.hpp"
#include "store/pixel_points.hpp"

namespace thevorn_overlay_lib::maproom {

struct RoomWorldPoint {
    double lat = 0.0;
    double lon = 0.0;
};

// "invalid-point" for a pixel (or a result) that is not finite; nothing is clamped.
base::Result<RoomWorldPoint> world_from_px(overlay_core::MapSource source, double px, double py);
// Never fails; a point outside the bounds gives a pixel outside the image, and one whose pixel
// overflows gives an infinite coordinate.
store::MaproomPointPx room_px_from_world(overlay_core::MapSource source, double lat, double lon);
// Both "lat" and "long" JSON numbers, else none.
std::optional<store::MaproomPointPx> px_from_latlong_json(overlay_core::MapSource source, const base::Json& value);

}  // namespace thevorn_overlay_lib::maproom
