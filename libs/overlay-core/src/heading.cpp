#include "overlay_core/heading.hpp"

#include <array>
#include <cmath>

namespace overlay_core {

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr std::array<std::string_view, 8> kCompassKeys = {
    "dir.N", "dir.NE", "dir.E", "dir.SE", "dir.S", "dir.SW", "dir.W", "dir.NW"};
}  // namespace

double normalize_degrees(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    // fmod can leave a tiny negative remainder (-1e-15) whose shift rounds up to 360.
    if (r >= 360.0) r = 0.0;
    return r;
}

double heading_from_displacement(double dx_cm, double dy_cm, double north_offset_deg) {
    // x grows southward, so north is -dx; east is +dy.
    const double angle = std::atan2(dy_cm, -dx_cm);
    return normalize_degrees(angle * kDegreesPerRadian + north_offset_deg);
}

double distance_m(double dx_cm, double dy_cm) { return std::hypot(dx_cm, dy_cm) / 100.0; }

std::string_view compass_key(double degrees) {
    if (!std::isfinite(degrees)) return kCompassKeys[0];
    const double sector = std::floor(normalize_degrees(degrees) / 45.0 + 0.5);
    return kCompassKeys[static_cast<std::size_t>(sector) % kCompassKeys.size()];
}

}  // namespace overlay_core
