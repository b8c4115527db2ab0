#pragma once
// Scanners over "map-data.js": each gives the next leftmost-first match of its pattern
// (map_data_patterns.hpp) that starts at or after `from`, with the pattern's groups, in one
// forward pass and without backtracking. `end` is where the match ends, the next search's start.
#include <cstddef>
#include <optional>
#include <string_view>

namespace thevorn_overlay_lib::mapdata::scan {

// keyed_point_re: groups key, uex, uey.
struct KeyedPointMatch {
    std::string_view key;
    std::string_view uex;
    std::string_view uey;
    std::size_t end = 0;
};
std::optional<KeyedPointMatch> next_keyed_point(std::string_view text, std::size_t from);

// zone_block_re: groups name, body.
struct ZoneBlockMatch {
    std::string_view name;
    std::string_view body;
    std::size_t end = 0;
};
std::optional<ZoneBlockMatch> next_zone_block(std::string_view text, std::size_t from);

// circle_re over a block body: groups cx, cy, r, label.
struct CircleMatch {
    std::string_view cx;
    std::string_view cy;
    std::string_view r;
    std::string_view label;
    std::size_t end = 0;
};
std::optional<CircleMatch> next_circle(std::string_view body, std::size_t from);

// polygon_re over a block body: groups points, label.
struct PolygonMatch {
    std::string_view points;
    std::string_view label;
    std::size_t end = 0;
};
std::optional<PolygonMatch> next_polygon(std::string_view body, std::size_t from);

}  // namespace thevorn_overlay_lib::mapdata::scan
