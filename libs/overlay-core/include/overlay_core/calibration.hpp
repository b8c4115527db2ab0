#pragma once
// Game-to-pixel calibration of the two basemap image families. Game X runs down the image,
// game Y across it; bounds are game units (world centimetres / 1000). Nothing is clamped.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "overlay_core/map_source.hpp"

namespace overlay_core {

// One calibration document as read: required keys, an optional north offset, other keys skipped.
struct RawCalibration {
    std::string map;
    double min_X = 0.0;
    double max_X = 0.0;
    double min_Y = 0.0;
    double max_Y = 0.0;
    std::uint32_t image_width_px = 0;
    std::uint32_t image_height_px = 0;
    double north_offset_deg = 0.0;

    // Strict read: bad JSON, a missing or repeated key, a wrong type or range, or anything but
    // white space after the object is an error.
    static base::Result<RawCalibration> parse(std::string_view document);
};

struct MapCalibration {
    std::string map;
    double min_X = 0.0;
    double max_X = 0.0;
    double min_Y = 0.0;
    double max_Y = 0.0;
    std::uint32_t image_width_px = 0;
    std::uint32_t image_height_px = 0;
    double north_offset_deg = 0.0;

    static MapCalibration from_raw(RawCalibration raw);

    friend bool operator==(const MapCalibration&, const MapCalibration&) = default;
};

struct PixelPoint {
    double px = 0.0;
    double py = 0.0;
};

struct WorldPoint {
    double x = 0.0;  // centimetres, grows southward
    double y = 0.0;  // centimetres, grows eastward
};

// Builds a calibration from an embedded document, or ends the process with
// "embedded <name> must parse: <error>". The shared calibrations below go through it.
MapCalibration load_embedded_calibration(std::string_view document, std::string_view name);

// Built on first use, once per process, from the embedded documents; a bad document is fatal.
// Both imagery variants share one object.
const MapCalibration& calibration_for_source(MapSource source);
// The community-render calibration, the same object as calibration_for_source(Kestrow).
const MapCalibration& default_calibration();

PixelPoint game_to_px(const MapCalibration& cal, double x_cm, double y_cm);
WorldPoint px_to_game(const MapCalibration& cal, double px, double py);
// Both image edges count as inside; NaN is outside.
bool contains_px(double px, double py, const MapCalibration& cal);

}  // namespace overlay_core
