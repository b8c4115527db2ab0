#pragma once
// The text of "pois_gateway.json" written straight from the parser's records: the bytes the
// stored-file writer gives for the tree of the same document (poi_cache_tree), without the
// tree, whose million small nodes would cost more than all the parsing.
#include <string>

#include "base/json.hpp"
#include "mapdata/poi_records.hpp"

namespace thevorn_overlay_lib::mapdata {

std::string poi_cache_text(const PoiCacheRecords& records);
// The same bytes handed to `sink` in pieces of about kPoiCacheTextPiece bytes, in order.
inline constexpr std::size_t kPoiCacheTextPiece = std::size_t{256} << 10;
void write_poi_cache_text(const PoiCacheRecords& records, const base::JsonStreamWriter::Sink& sink);

}  // namespace thevorn_overlay_lib::mapdata
