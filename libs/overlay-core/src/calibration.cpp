/*
 * Reads calibration documents and converts between world centimetres and image pixels. An embedded
 * document is parsed strictly on first use, turned into a MapCalibration and kept in a function
 * static that later calls share. The conversions are linear and take the calibration as an
 * argument, so they work with the shared ones or with one built by the caller.
 */
#include "overlay_core/calibration.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/thread.hpp"
#include "overlay_core/embedded_calibration.hpp"

namespace overlay_core {

base::Result<RawCalibration> RawCalibration::parse(std::string_view document) {
    auto tree = base::parse_json_strict(document);
    if (!tree) return base::fail(tree.error());
    // Valid JSON can still be an array or a number, so this is refused before fields are looked
    // up.
    if (!tree->is_object()) {
        return base::fail(fmt::format("invalid type: {}, expected struct RawCalibration",
                                      base::describe_json_value(*tree)));
    }
    const base::FieldReader fields(*tree);
    RawCalibration raw;
    auto map = fields.string("map");
    if (!map) return base::fail(map.error());
    raw.map = std::move(*map);
    // Each key is paired with the member it fills. The first failing key ends the parse with its
    // own error, and the partly filled record is dropped.
    for (auto [key, target] : {std::pair{"min_X", &raw.min_X}, std::pair{"max_X", &raw.max_X},
                               std::pair{"min_Y", &raw.min_Y}, std::pair{"max_Y", &raw.max_Y}}) {
        auto value = fields.f64(key);
        if (!value) return base::fail(value.error());
        *target = *value;
    }
    for (auto [key, target] : {std::pair{"image_width_px", &raw.image_width_px},
                               std::pair{"image_height_px", &raw.image_height_px}}) {
        auto value = fields.u32(key);
        if (!value) return base::fail(value.error());
        *target = *value;
    }
    // Only an absent key gives 0; a value that cannot be read is still an error.
    auto offset = fields.f64_or("north_offset_deg", 0.0);
    if (!offset) return base::fail(offset.error());
    raw.north_offset_deg = *offset;
    return raw;
}

MapCalibration MapCalibration::from_raw(RawCalibration raw) {
    // The values go in by position, so this order must match the member declarations. Four doubles
    // stand in a row, and swapping two would still compile.
    return MapCalibration{std::move(raw.map), raw.min_X,          raw.max_X,
                          raw.min_Y,          raw.max_Y,          raw.image_width_px,
                          raw.image_height_px, raw.north_offset_deg};
}

MapCalibration load_embedded_calibration(std::string_view document, std::string_view name) {
    auto raw = RawCalibration::parse(document);
    if (!raw) {
        // The documents are compiled in; a bad one is a broken build, not a runtime condition.
        const std::string message =
            fmt::format("embedded {} must parse: {}", name, raw.error());
        std::fprintf(stderr, "%s\n", message.c_str());
        // abort does not promise to flush streams, so the message is pushed out first. It goes to
        // stderr before the log and the hook get their turn.
        std::fflush(stderr);
        base::report_panic("overlay_core", message);
        std::abort();
    }
    return MapCalibration::from_raw(std::move(*raw));
}

namespace {

const MapCalibration& community_calibration() {
    // A function static is initialised once even when threads race here, and the returned
    // reference stays valid while the program runs.
    static const MapCalibration calibration =
        load_embedded_calibration(embedded::calibration_json, "calibration.json");
    return calibration;
}

const MapCalibration& imagery_calibration() {
    static const MapCalibration calibration =
        load_embedded_calibration(embedded::calibration_vornmaps_json, "calibration_vornmaps.json");
    return calibration;
}

}  // namespace

const MapCalibration& calibration_for_source(MapSource source) {
    switch (source.kind()) {
        case MapSource::VornmapsLight:
        case MapSource::VornmapsDark: return imagery_calibration();
        // Leaves the switch for the community calibration below, where a kind without a case would
        // also end up.
        case MapSource::Kestrow: break;
    }
    return community_calibration();
}

const MapCalibration& default_calibration() { return community_calibration(); }

PixelPoint game_to_px(const MapCalibration& cal, double x_cm, double y_cm) {
    const double w = static_cast<double>(cal.image_width_px);
    const double h = static_cast<double>(cal.image_height_px);
    // The axes cross: game Y gives px and game X gives py. With min_Y -400, max_Y 400 and width
    // 8000, y_cm 100000 is 100 units, so 500 / 800 * 8000 = 5000. The bounds of an axis must
    // differ, as their span is the divisor.
    const double px = (y_cm / 1000.0 - cal.min_Y) / (cal.max_Y - cal.min_Y) * w;
    const double py = (x_cm / 1000.0 - cal.min_X) / (cal.max_X - cal.min_X) * h;
    return {px, py};
}

WorldPoint px_to_game(const MapCalibration& cal, double px, double py) {
    const double w = static_cast<double>(cal.image_width_px);
    const double h = static_cast<double>(cal.image_height_px);
    // Inverse of game_to_px, so py leads back to x and px to y. In the same example px 5000 is
    // 0.625 of the width: -400 + 800 * 0.625 = 100 units, or 100000 cm. Both image sizes must be
    // non-zero.
    const double x_cm = (cal.min_X + (cal.max_X - cal.min_X) * (py / h)) * 1000.0;
    const double y_cm = (cal.min_Y + (cal.max_Y - cal.min_Y) * (px / w)) * 1000.0;
    return {x_cm, y_cm};
}

bool contains_px(double px, double py, const MapCalibration& cal) {
    // Comparisons with NaN are false, so NaN lands outside without a separate test.
    return px >= 0.0 && px <= static_cast<double>(cal.image_width_px) && py >= 0.0 &&
           py <= static_cast<double>(cal.image_height_px);
}

}  // namespace overlay_core
