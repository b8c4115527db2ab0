/*
 * Reads map pixels from JSON, writes them back and turns them into world positions. The reader
 * checks only shape and number type; values that are not finite are refused later, at the
 * conversion. All functions here work on their arguments alone and share no state.
 */
#include "store/pixel_points.hpp"

#include <cmath>

namespace thevorn_overlay_lib::store {

// Takes [3, 4] as px 3 and py 4, but refuses an array of three. Types are tested before get, which
// would throw on text.
std::optional<MaproomPointPx> maproom_point_from_json(const base::Json& value) {
    if (value.is_object()) {
        auto px = value.find("px");
        auto py = value.find("py");
        if (px == value.end() || py == value.end() || !px->is_number() || !py->is_number()) {
            return std::nullopt;
        }
        return MaproomPointPx{px->get<double>(), py->get<double>()};
    }
    if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
        return MaproomPointPx{value[0].get<double>(), value[1].get<double>()};
    }
    return std::nullopt;
}

base::OrderedJson to_json(const MaproomPointPx& point) {
    base::OrderedJson out = base::OrderedJson::object();
    out["px"] = point.px;
    out["py"] = point.py;
    return out;
}

base::Result<overlay_core::WorldPoint> checked_world_from_px(overlay_core::MapSource source,
                                                             double px, double py) {
    if (!std::isfinite(px) || !std::isfinite(py)) {
        return base::fail("invalid-point");
    }
    const auto world =
        overlay_core::px_to_game(overlay_core::calibration_for_source(source), px, py);
    // A very large finite pixel can still overflow in the conversion, so the result is checked as
    // well.
    if (!std::isfinite(world.x) || !std::isfinite(world.y)) {
        return base::fail("invalid-point");
    }
    return world;
}

}  // namespace thevorn_overlay_lib::store
