// Any UTF-8 text as "map-ai-spawn-zones.js": the food zones never crash and keep their form
// (sorted unique species, shape matching the outline), and their streamed text is the tree's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "mapdata/map_data_parser.hpp"
#include "mapdata/poi_cache_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!base::is_valid_utf8(text)) return 0;  // the cache reader refuses such files first
    const auto zones = thevorn_overlay_lib::mapdata::parse_food_zones(text);
    for (const auto& zone : zones) {
        const auto& species = zone["species"];
        for (std::size_t i = 1; i < species.size(); ++i) {
            if (!(species[i - 1].get<std::string>() < species[i].get<std::string>())) std::abort();
        }
        const bool polygon = zone["shape"] == "polygon";
        if (polygon == zone["points"].empty()) std::abort();
        if (!zone["x"].is_number_float() || !zone["y"].is_number_float()) std::abort();
    }
    using namespace thevorn_overlay_lib::mapdata;
    const PoiCacheRecords records{.food = food_zone_records(text)};
    if (poi_cache_text(records) != base::to_pretty_json(poi_cache_tree(records))) std::abort();
    return 0;
}
