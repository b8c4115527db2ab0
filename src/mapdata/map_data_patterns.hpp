#pragma once
// The five patterns that define what the map-data parser takes from its sources. The parser's
// scanners (map_js_scan, data1_scan) find exactly the leftmost-first, non-overlapping matches of
// these patterns without running them over whole files; the patterns stay the reference.
#include "base/regex.hpp"

namespace thevorn_overlay_lib::mapdata {

// Compiled once per process on first use; safe to share between threads.
const base::Regex& keyed_point_re();
const base::Regex& zone_block_re();
const base::Regex& circle_re();
const base::Regex& polygon_re();
const base::Regex& text_record_re();

}  // namespace thevorn_overlay_lib::mapdata
