#pragma once
// Turns the three downloaded map-data files into the POI cache: the matches of five patterns
// (found by the scanners of map_js_scan and data1_scan) and two line scanners, every coordinate
// converted to world centimetres. A pure file-to-file step.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mapdata/data1_scan.hpp"
#include "mapdata/map_data_patterns.hpp"
#include "mapdata/poi_cache.hpp"
#include "mapdata/poi_records.hpp"

namespace thevorn_overlay_lib::mapdata {

// The whole file of that name in the cache folder; invalid UTF-8 is an error too.
base::Result<std::string> read_cache_file(std::string_view name);

// The parser's steps give plain records (poi_records.hpp); each has a tree form below, which the
// tests and the fuzzers read.
struct KeyedPointRecords {
    std::vector<PoiPointRecord> saltrock;
    std::vector<PoiPointRecord> mudwallow;
    std::vector<PoiPointRecord> gastro;
};
KeyedPointRecords keyed_point_records(std::string_view map_data_js);

struct ZoneRecords {
    std::optional<std::vector<PoiZoneItem>> sanctuary;
    std::optional<std::vector<PoiZoneItem>> migration;
    std::optional<std::vector<PoiZoneItem>> patrol;
};
ZoneRecords zone_block_records(std::string_view map_data_js);
// The circles then the polygons of one block body.
std::vector<PoiZoneItem> zone_body_records(std::string_view body);

std::vector<PoiFoodZone> food_zone_records(std::string_view spawn_zones_js);
std::vector<std::string> config_names(const base::Json& configs);
std::optional<PoiXY> ai_zone_point(const base::Json& point);

// The text records of the three kinds ("water", "area", "land"), each in file order.
struct Data1Records {
    std::vector<PoiPointRecord> water;
    std::vector<PoiPointRecord> area;
    std::vector<PoiPointRecord> land;
};
Data1Records data1_records(std::string_view data1);
std::optional<PoiPointRecord> data1_record(const scan::TextRecordMatch& match);

struct MigrationShape {
    std::string kind;  // "line", "path" or "circle"
    std::string label;
};
// A coordinate line of the migration section: x, y and, for a circle, the radius in game units.
using MigrationPoint = std::array<double, 3>;
void finish_migration_feature(std::vector<PoiZoneItem>& items, std::optional<MigrationShape>& shape,
                              std::vector<MigrationPoint>& points);
// The shapes of the migration section of data_1.txt.
std::vector<PoiZoneItem> migration_section_records(std::string_view data1);

void alnum_lower(std::string_view text, std::string& out);
// The matching key of a migration item with this label.
std::string label_key(std::string_view label);
std::string migration_label_key(const base::Json& item);
void append_unmatched_migration(std::vector<PoiZoneItem>& items, std::vector<PoiZoneItem> candidates);
void append_unmatched_migration(base::Json& items, base::Json candidates);

// Tree forms of the steps above.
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
base::Json parse_zone_body(std::string_view body);
base::Json parse_food_zones(std::string_view spawn_zones_js);
// Text records of one kind in file order.
base::Json collect_data1_records(std::string_view data1, std::string_view kind);
base::Json parse_migration_section(std::string_view data1);

struct MapDataTexts {
    std::string_view map_data_js;
    std::string_view spawn_zones_js;
    std::string_view data1_txt;
};
// Everything but the files: the items of the ten layers.
PoiCacheRecords parse_poi_records(const MapDataTexts& texts);
// The complete POI cache document, as a tree and as the text of its file.
base::Json build_poi_cache_from(const MapDataTexts& texts);
std::string build_poi_cache_text(const MapDataTexts& texts);
// The same text handed to `sink` in pieces, as a refresh writes it to the file.
void write_poi_cache_text(const MapDataTexts& texts, const base::JsonStreamWriter::Sink& sink);

// Reads the three cache files, writes "pois_gateway.json" then "sources.json".
base::Status parse_map_data();

}  // namespace thevorn_overlay_lib::mapdata
