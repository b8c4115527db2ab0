#pragma once
// The POI cache's item forms (poi_cache.hpp) built member by member for the parser, which makes
// a few hundred thousand of them per run: nlohmann's initializer lists first build every member
// as a two-element array, which more than doubles the allocations. Same keys and values as
// point_record, circle_item and polygon_item.
#include <string>
#include <vector>

#include "base/json.hpp"
#include "mapdata/poi_records.hpp"

namespace thevorn_overlay_lib::mapdata::poi_json {

base::Json point_record(std::string label, double x, double y);
base::Json circle_item(std::string label, double x, double y, double radius_m);
// `points` is an array of [x, y] arrays.
base::Json polygon_item(std::string label, base::Json points);

// [a, b] and [a, b, c].
base::Json number_array(double a, double b);
base::Json number_array(double a, double b, double c);

// The tree of the parser's records, for callers that want the document rather than its file.
base::Json items(const std::vector<PoiPointRecord>& records);
base::Json items(const std::vector<PoiZoneItem>& records);
base::Json items(const std::vector<PoiFoodZone>& records);

}  // namespace thevorn_overlay_lib::mapdata::poi_json
