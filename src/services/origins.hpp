#pragma once
// Every outside site the overlay talks to, in one place. Each built-in origin can be replaced
// through THEVORN_<NAME>_URL (tests and the demo point them at loopback fakes); plain http is
// accepted only for loopback hosts.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace thevorn_overlay_lib::services {

enum class Site {
    CommunityMap,  // the community map render: basemap tiles, data_1.txt, dat.txt
    MapData,       // map-data.js and map-ai-spawn-zones.js
    Imagery,       // light and dark imagery, the water layer
    Community,     // the maker's community platform: sign-in, friends, feed
    Tracking,      // the player-tracking service (its built-in domain; the settings may name another)
    Translate,     // the MyMemory translation API (quest texts)
    Room,          // the platform's room websocket, when it is served apart from the platform
};

struct SiteInfo {
    Site site;
    std::string_view env_name;        // "THEVORN_COMMUNITY_MAP_URL"
    std::string_view default_origin;  // scheme and host, no trailing slash
};

const SiteInfo& site_info(Site site);

// The origin in force: the environment override when set and not empty, else the built-in
// one; a trailing "/" is dropped. An override that is not https (or http to loopback) is an
// error naming the variable.
base::Result<std::string> site_origin(Site site);

}  // namespace thevorn_overlay_lib::services
