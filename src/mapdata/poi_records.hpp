#pragma once
// The POI cache's item forms as plain records: what the map-data parser produces. The cache file
// is written straight from them (poi_cache_text.hpp); the tree of the same document is built
// from them only where a caller needs one (poi_item_json.hpp). A run makes a few hundred
// thousand items, and as tree nodes they cost about a million small allocations.
#include <array>
#include <string>
#include <variant>
#include <vector>

namespace thevorn_overlay_lib::mapdata {

// [x, y] in world centimetres.
using PoiXY = std::array<double, 2>;

struct PoiPointRecord {
    std::string label;
    double x = 0;
    double y = 0;
};

struct PoiCircle {
    std::string label;
    double radius_m = 0;
    double x = 0;
    double y = 0;
};

struct PoiPolygon {
    std::string label;
    std::vector<PoiXY> points;
};

// An item of the zone layers (sanctuary, migration, patrol).
using PoiZoneItem = std::variant<PoiCircle, PoiPolygon>;

struct PoiFoodZone {
    std::string label;
    std::vector<PoiXY> points;  // empty: the zone is a point at x, y
    std::vector<std::string> species;
    double x = 0;
    double y = 0;
};

// The items of the ten layers of the cache.
struct PoiCacheRecords {
    std::vector<PoiPointRecord> water;
    std::vector<PoiPointRecord> saltlick;
    std::vector<PoiPointRecord> mudwallow;
    std::vector<PoiPointRecord> gastrolith;
    std::vector<PoiZoneItem> sanctuary;
    std::vector<PoiZoneItem> migration;
    std::vector<PoiZoneItem> patrol;
    std::vector<PoiFoodZone> food;
    std::vector<PoiPointRecord> region;
    std::vector<PoiPointRecord> landmark;
};

}  // namespace thevorn_overlay_lib::mapdata
