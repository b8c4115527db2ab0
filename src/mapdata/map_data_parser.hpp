#pragma once
// Turns the three downloaded map-data files into the POI cache: the matches of five patterns
// (found by the scanners of map_js_scan and data1_scan) and two line scanners, every coordinate
// converted to world centimetres. A pure file-to-file step.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mapdata/data1_scan.hpp"
#include "mapdata/map_data_patterns.hpp"
#include "mapdata/poi_cache.hpp"

namespace thevorn_overlay_lib::mapdata {

// The whole file of that name in the cache folder; invalid UTF-8 is an error too.
base::Result<std::string> read_cache_file(std::string_view name);

struct KeyedPoints {
    base::Json saltrock = base::Json::array();
    base::Json mudwallow = base::Json::array();
    base::Json gastro = base::Json::array();
};
KeyedPoints parse_keyed_points(std::string_view map_data_js);

struct ZoneLists {
    std::optional<base::Json> sanctuary;
    std::optional<base::Json> migration;
    std::optional<base::Json> patrol;
};
ZoneLists parse_zone_blocks(std::string_view map_data_js);
// The circles then the polygons of one block body.
base::Json parse_zone_body(std::string_view body);

base::Json parse_food_zones(std::string_view spawn_zones_js);
std::vector<std::string> config_names(const base::Json& configs);
std::optional<std::vector<double>> ai_zone_point(const base::Json& point);

// Text records of one kind ("water", "area", "land") in file order.
base::Json collect_data1_records(std::string_view data1, std::string_view kind);
std::optional<base::Json> data1_record(const scan::TextRecordMatch& match);

struct MigrationShape {
    std::string kind;  // "line", "path" or "circle"
    std::string label;
};
// `points` holds the shape's points, each a JSON array of two or three numbers.
void finish_migration_feature(base::Json& items, std::optional<MigrationShape>& shape, base::Json::array_t& points);
// The shapes of the migration section of data_1.txt.
base::Json parse_migration_section(std::string_view data1);

void alnum_lower(std::string_view text, std::string& out);
std::string migration_label_key(const base::Json& item);
void append_unmatched_migration(base::Json& items, base::Json candidates);

struct MapDataTexts {
    std::string_view map_data_js;
    std::string_view spawn_zones_js;
    std::string_view data1_txt;
};
// Everything but the files: the complete POI cache document.
base::Json build_poi_cache_from(const MapDataTexts& texts);

// Reads the three cache files, writes "pois_gateway.json" then "sources.json".
base::Status parse_map_data();

}  // namespace thevorn_overlay_lib::mapdata
