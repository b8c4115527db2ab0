#pragma once
// Headings and bearings: degrees in [0, 360), 0 north (game X decreasing), 90 east.
#include <optional>
#include <string_view>

namespace overlay_core {

// Reduces any finite angle into [0, 360). A remainder so small that adding 360 rounds to 360
// gives 0, so 360 itself never comes out.
double normalize_degrees(double degrees);

// Heading of a displacement (dx, dy) in centimetres, with the calibration's north offset added.
double heading_from_displacement(double dx_cm, double dy_cm, double north_offset_deg);

// Distance in metres of a displacement in centimetres, in the x-y plane.
double distance_m(double dx_cm, double dy_cm);

// Compass point of a bearing: "dir.N", "dir.NE", ... "dir.NW", each 45 degrees wide and
// centred on its direction. A non-finite bearing gives "dir.N".
std::string_view compass_key(double degrees);

}  // namespace overlay_core
