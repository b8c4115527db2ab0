// Any text as "data_1.txt": the text records and the migration section never crash; migration
// polygons have at least three points and circles a positive radius; the streamed cache text
// equals the tree writer's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapdata/map_data_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace thevorn_overlay_lib::mapdata;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* kind : {"water", "area", "land"}) {
        for (const auto& record : collect_data1_records(text, kind)) {
            const auto& label = record["label"].get_ref<const std::string&>();
            if (!label.empty() && label.front() == ':') std::abort();
        }
    }
    for (const auto& shape : parse_migration_section(text)) {
        if (shape["shape"] == "polygon" && shape["points"].size() < 3) std::abort();
        if (shape["shape"] == "circle" && !(shape["radius_m"].get<double>() > 0)) std::abort();
        if (shape["label"].get_ref<const std::string&>().empty()) std::abort();
    }
    // The cache file written from the records is the tree writer's text of the same document.
    const MapDataTexts texts{text, text, text};
    if (build_poi_cache_text(texts) != base::to_pretty_json(build_poi_cache_from(texts))) std::abort();
    return 0;
}
