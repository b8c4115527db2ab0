// Any text as "map-data.js": the keyed points and zone blocks never crash, and every item the
// scanners keep has the cache's item form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapdata/map_data_parser.hpp"

namespace {

void check_items(const base::Json& items) {
    if (!items.is_array()) std::abort();
    for (const auto& item : items) {
        if (!item.is_object() || !item["label"].is_string()) std::abort();
        const auto& shape = item.contains("shape") ? item["shape"] : base::Json("point");
        if (shape == "polygon" && (!item["points"].is_array() || item["points"].empty())) std::abort();
        if (shape == "circle" && !item["radius_m"].is_number()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto points = thevorn_overlay_lib::mapdata::parse_keyed_points(text);
    check_items(points.saltrock);
    check_items(points.mudwallow);
    check_items(points.gastro);
    const auto zones = thevorn_overlay_lib::mapdata::parse_zone_blocks(text);
    for (const auto* list : {&zones.sanctuary, &zones.migration, &zones.patrol}) {
        if (*list) check_items(**list);
    }
    return 0;
}
