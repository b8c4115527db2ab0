#pragma once
// Records answered to the pages by the coordinate commands, keys in declared order.
#include <string>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/heading.hpp"
#include "overlay_core/move_tracker.hpp"

namespace overlay_core {

struct ResolvedPosition {
    double x_cm = 0.0;
    double y_cm = 0.0;
    double px = 0.0;
    double py = 0.0;
    bool in_bounds = false;
};

// Pixels of the world point on the given calibration, unclamped, with its in-bounds flag.
ResolvedPosition resolve_position(double x_cm, double y_cm, const MapCalibration& cal);

struct WaypointBearing {
    std::string id;
    std::string name;
    double bearing_deg = 0.0;
    std::string compass_key;
    double distance_m = 0.0;
};

// The compass key is derived from the bearing.
WaypointBearing make_waypoint_bearing(std::string id, std::string name, const Bearing& bearing);

// {"xCm", "yCm", "px", "py", "inBounds"}
base::OrderedJson to_json(const ResolvedPosition& value);
// {"id", "name", "bearingDeg", "compassKey", "distanceM"}
base::OrderedJson to_json(const WaypointBearing& value);

}  // namespace overlay_core
