#pragma once
// The addresses of every downloadable map file, built from the site origins.
#include <string>

#include "base/result.hpp"

namespace thevorn_overlay_lib::mapdata {

inline constexpr const char* kMapVersion = "Gateway_v0.21.7";

struct MapUrls {
    std::string community_origin;
    std::string map_data_origin;
    std::string imagery_origin;

    // community origin + "/game/map/map/" + map version
    std::string community_base() const;
    std::string tile(int tier) const;  // base + "/base/<tier>.webp"
    std::string data1() const;         // base + "/data_1.txt"
    std::string dat() const;           // community origin + "/game/map/dat.txt"
    std::string map_data_js() const;
    std::string spawn_zones_js() const;
    std::string water() const;  // imagery origin + "/layers/water.png"
    std::string imagery(const char* url_path) const;
};

// Fails when an origin override is not acceptable.
base::Result<MapUrls> map_urls();

}  // namespace thevorn_overlay_lib::mapdata
