#pragma once
// The text of "pois_gateway.json" written straight from the parser's records: the bytes the
// stored-file writer gives for the tree of the same document (poi_cache_tree), without the
// tree, whose million small nodes would cost more than all the parsing.
#include <string>

#include "mapdata/poi_records.hpp"

namespace thevorn_overlay_lib::mapdata {

std::string poi_cache_text(const PoiCacheRecords& records);

}  // namespace thevorn_overlay_lib::mapdata
