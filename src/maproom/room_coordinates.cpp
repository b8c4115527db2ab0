#include "maproom/room_coordinates.hpp"

namespace thevorn_overlay_lib::maproom {

base::Result<RoomWorldPoint> world_from_px(overlay_core::MapSource source, double px, double py) {
    auto world = store::checked_world_from_px(source, px, py);
    if (!world) return base::fail(std::move(world.error()));
    return RoomWorldPoint{world->x, world->y};
}

store::MaproomPointPx room_px_from_world(overlay_core::MapSource source, double lat, double lon) {
    // The image size multiplies first (unlike game_to_px): a world point near the float limit
    // then overflows to infinity, which the page receives as null, rather than to a huge pixel.
    const auto& cal = overlay_core::calibration_for_source(source);
    const double width = static_cast<double>(cal.image_width_px);
    const double height = static_cast<double>(cal.image_height_px);
    return {width * (lon / 1000.0 - cal.min_Y) / (cal.max_Y - cal.min_Y),
            height * (lat / 1000.0 - cal.min_X) / (cal.max_X - cal.min_X)};
}

std::optional<store::MaproomPointPx> px_from_latlong_json(overlay_core::MapSource source, const base::Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto lat = value.find("lat");
    const auto lon = value.find("long");
    if (lat == value.end() || lon == value.end() || !lat->is_number() || !lon->is_number()) return std::nullopt;
    return room_px_from_world(source, lat->get<double>(), lon->get<double>());
}

}  // namespace thevorn_overlay_lib::maproom
