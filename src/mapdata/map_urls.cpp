/*
 * Turns three site origins into the addresses of the downloadable map files: map_urls fetches the
 * origins, and the methods append a fixed path on each call.
 */
#include "mapdata/map_urls.hpp"

#include "services/origins.hpp"

namespace thevorn_overlay_lib::mapdata {

std::string MapUrls::community_base() const { return community_origin + "/game/map/map/" + kMapVersion; }
// Tier 3 gives the community origin followed by "/game/map/map/Gateway_v0.21.7/base/3.webp".
std::string MapUrls::tile(int tier) const { return community_base() + "/base/" + std::to_string(tier) + ".webp"; }
std::string MapUrls::data1() const { return community_base() + "/data_1.txt"; }
std::string MapUrls::dat() const { return community_origin + "/game/map/dat.txt"; }
std::string MapUrls::map_data_js() const { return map_data_origin + "/map-data.js"; }
std::string MapUrls::spawn_zones_js() const { return map_data_origin + "/map-ai-spawn-zones.js"; }
std::string MapUrls::water() const { return imagery_origin + "/layers/water.png"; }
// The path is appended as it stands, so it must bring its own leading slash, as
// "/map/map-light.png" does.
std::string MapUrls::imagery(const char* url_path) const { return imagery_origin + url_path; }

base::Result<MapUrls> map_urls() {
    using services::Site;
    MapUrls urls;
    // The first origin that fails ends the call with its error, so a returned MapUrls has had all
    // three origins resolved.
    auto community = services::site_origin(Site::CommunityMap);
    if (!community) return base::fail(community.error());
    auto map_data = services::site_origin(Site::MapData);
    if (!map_data) return base::fail(map_data.error());
    auto imagery = services::site_origin(Site::Imagery);
    if (!imagery) return base::fail(imagery.error());
    urls.community_origin = std::move(*community);
    urls.map_data_origin = std::move(*map_data);
    urls.imagery_origin = std::move(*imagery);
    return urls;
}

}  // namespace thevorn_overlay_lib::mapdata
