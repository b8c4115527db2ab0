#include "maproom/room_coordinates.hpp"

namespace thevorn_overlay_lib::maproom {

base::Result<RoomWorldPoint> world_from_px(overlay_core::MapSource source, double px, double py) {
    auto world = store::checked_world_from_px(source, px, py);
    if (!world) return base::fail(std::move(world.error()));
    return RoomWorldPoint{world->x, world->y};
}

store::MaproomPointPx room_px_from_world(overlay_core::MapSource source, double lat, double lon) {
    const auto px = overlay_core::game_to_px(overlay_core::calibration_for_source(source), lat, lon);
    return {px.px, px.py};
}

std::optional<store::MaproomPointPx> px_from_latlong_json(overlay_core::MapSource source, const base::Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto lat = value.find("lat");
    const auto lon = value.find("long");
    if (lat == value.end() || lon == value.end() || !lat->is_number() || !lon->is_number()) return std::nullopt;
    return room_px_from_world(source, lat->get<double>(), lon->get<double>());
}

}  // namespace thevorn_overlay_lib::maproom
