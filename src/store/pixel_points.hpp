#pragma once
// Map pixels of the selected basemap and their conversion to world centimetres.
#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "overlay_core/calibration.hpp"

namespace thevorn_overlay_lib::store {

struct MaproomPointPx {
    double px = 0.0;
    double py = 0.0;
};

// {"px": n, "py": n} (other keys ignored) or [px, py]; anything else gives none.
std::optional<MaproomPointPx> maproom_point_from_json(const base::Json& value);
// {"px": n, "py": n} in that order.
base::OrderedJson to_json(const MaproomPointPx& point);

// Pixel to world on `source`'s calibration; "invalid-point" when the pixel or the result is
// not finite (a result past the float range would be written as null and lost).
base::Result<overlay_core::WorldPoint> checked_world_from_px(overlay_core::MapSource source,
                                                             double px, double py);

}  // namespace thevorn_overlay_lib::store
