#pragma once
// The two documents the map-data parser writes: the POI cache "pois_gateway.json" and the
// attribution document "sources.json", both in the local data folder.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mapdata/map_urls.hpp"
#include "mapdata/poi_records.hpp"

namespace thevorn_overlay_lib::mapdata {

inline constexpr const char* kPoiCacheFile = "pois_gateway.json";
inline constexpr const char* kSourcesFile = "sources.json";
inline constexpr unsigned kPoiCacheVersion = 7;
inline constexpr const char* kPoiAxis = "x = Lat (truc doc), y = Long (truc ngang)";

std::filesystem::path poi_cache_path();
std::filesystem::path sources_path();

// The cache's text; a failure is the system's error in the form pages are shown
// (`io_error_text`), never the path, which holds the user's home folder.
base::Result<std::string> read_poi_cache_text();

// The item forms of the cache's layers.
base::Json point_record(std::string label, double x, double y);
base::Json circle_item(std::string label, double x, double y, double radius_m);
base::Json polygon_item(std::string label, std::vector<std::vector<double>> points);

struct PoiLayers {
    base::Json water = base::Json::array();
    base::Json saltlick = base::Json::array();
    base::Json mudwallow = base::Json::array();
    base::Json gastrolith = base::Json::array();
    base::Json sanctuary = base::Json::array();
    base::Json migration = base::Json::array();
    base::Json patrol = base::Json::array();
    base::Json food = base::Json::array();
    base::Json region = base::Json::array();
    base::Json landmark = base::Json::array();
};

base::Json build_poi_cache(PoiLayers layers);
// The tree of the document whose file poi_cache_text writes.
base::Json poi_cache_tree(const PoiCacheRecords& records);
// `fetched` is the local date "%Y-%m-%d".
base::Json build_sources_doc(const MapUrls& urls, const std::string& fetched);

// True when the stored cache's version is an unsigned integer greater than 6.
bool poi_cache_is_current(const base::Json& document);

}  // namespace thevorn_overlay_lib::mapdata
