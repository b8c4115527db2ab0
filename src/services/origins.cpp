/*
 * Resolves an outside site to the origin to use. site_info finds the table row, and site_origin
 * lets its environment variable replace the built-in origin, then checks the result. Nothing is
 * cached, so each call reads the environment again.
 */
#include "services/origins.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/http_client.hpp"

namespace thevorn_overlay_lib::services {
namespace {

// The real map hosts are not part of this build; these reserved names never resolve.
constexpr SiteInfo kSites[] = {
    {Site::CommunityMap, "THEVORN_COMMUNITY_MAP_URL", "https://community-map.example.invalid"},
    {Site::MapData, "THEVORN_MAP_DATA_URL", "https://map-data.example.invalid"},
    {Site::Imagery, "THEVORN_IMAGERY_URL", "https://imagery.example.invalid"},
    {Site::Community, "THEVORN_PLATFORM_URL", "https://thevornzandri.com"},
    {Site::Tracking, "THEVORN_TRACKING_URL", "https://vornpilot.example.invalid"},
    {Site::Translate, "THEVORN_TRANSLATE_URL", "https://api.mymemory.translated.net"},
    {Site::Room, "THEVORN_ROOM_URL", "https://thevornzandri.com"},
};

}  // namespace

const SiteInfo& site_info(Site site) {
    for (const auto& info : kSites) {
        if (info.site == site) return info;
    }
    // A Site without a row gets the first one, so a new enum value needs its own row.
    return kSites[0];
}

base::Result<std::string> site_origin(Site site) {
    const auto& info = site_info(site);
    // getenv needs a terminated string, which a string_view does not promise.
    const std::string env_name(info.env_name);
    const char* override_value = std::getenv(env_name.c_str());
    // A variable set to an empty text counts as not set.
    std::string origin = (override_value != nullptr && *override_value != '\0') ? std::string(override_value)
                                                                                 : std::string(info.default_origin);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    // Built-in origins pass the same check as overrides.
    if (auto allowed = base::http::check_url_allowed(origin); !allowed) {
        return base::fail(fmt::format("{}: {}", env_name, allowed.error()));
    }
    return origin;
}

}  // namespace thevorn_overlay_lib::services
