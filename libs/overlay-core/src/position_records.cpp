/*
 * Builds the position and waypoint records and turns them into JSON objects. A game position in
 * centimetres is paired with its map pixel, and a bearing gains an id, a name and a compass key.
 */
#include "overlay_core/position_records.hpp"

#include <utility>

#include "overlay_core/heading.hpp"

namespace overlay_core {

ResolvedPosition resolve_position(double x_cm, double y_cm, const MapCalibration& cal) {
    // The pixel is kept even when it falls outside the map; in_bounds carries that verdict.
    const PixelPoint pixel = game_to_px(cal, x_cm, y_cm);
    return ResolvedPosition{x_cm, y_cm, pixel.px, pixel.py, contains_px(pixel.px, pixel.py, cal)};
}

WaypointBearing make_waypoint_bearing(std::string id, std::string name, const Bearing& bearing) {
    // compass_key returns a view, copied here into the record's own string; 50 degrees gives
    // "dir.NE".
    return WaypointBearing{std::move(id), std::move(name), bearing.degrees,
                           std::string(compass_key(bearing.degrees)), bearing.distance_m};
}

base::OrderedJson to_json(const ResolvedPosition& value) {
    base::OrderedJson out = base::OrderedJson::object();
    out["xCm"] = value.x_cm;
    out["yCm"] = value.y_cm;
    out["px"] = value.px;
    out["py"] = value.py;
    out["inBounds"] = value.in_bounds;
    return out;
}

base::OrderedJson to_json(const WaypointBearing& value) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = value.id;
    out["name"] = value.name;
    out["bearingDeg"] = value.bearing_deg;
    out["compassKey"] = value.compass_key;
    out["distanceM"] = value.distance_m;
    return out;
}

}  // namespace overlay_core
