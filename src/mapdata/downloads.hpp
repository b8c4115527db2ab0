#pragma once
// The map-data refresh: basemap tiles, the four map-data files, the water layer and the imagery
// on disk, reported file by file, then the POI cache rebuilt. One refresh runs at a time.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "mapdata/fetch_events.hpp"
#include "mapdata/map_urls.hpp"

namespace thevorn_overlay_lib::mapdata {

inline constexpr const char* kUserAgent = "thevorn-overlay/2.0 (personal use; contact via github)";
inline constexpr const char* kWaterName = "vornmaps/freshwater.png";

struct DownloadSpec {
    std::string name;
    std::string url;
    std::filesystem::path dest;
    bool force = false;
};

// The six entries of a refresh in their order (their position is their progress index).
std::vector<DownloadSpec> refresh_list(const MapUrls& urls, bool force);

// Local data folder \ "basemap" \ "minimap.webp" (and "fullmap.webp").
std::filesystem::path minimap_tile_path();
std::filesystem::path fullmap_tile_path();
std::filesystem::path freshwater_path();

std::string io_error_text(const std::error_code& error);

// The client every map download uses: our user agent and the context's timeout and body cap.
base::Result<base::http::Client> make_fetch_client(const FetchContext& context);

// One download. True: written; false: skipped because `dest` exists and `force` is off. The body
// goes through "<dest>.tmp" and a rename, so a cut download never leaves a partial file, and
// downloads of one destination wait for each other.
base::Result<bool> download_file(const base::http::Client& client, const std::string& url,
                                 const std::filesystem::path& dest, bool force);

// The full refresh on the calling thread. When another refresh is queued or running, nothing
// starts: the request is folded into it (force if either asked for it) and the answer is
// nullopt. Otherwise the refresh runs, again once for requests folded in meanwhile, then sends
// one "fetch://finished" and returns it.
std::optional<FetchFinished> refresh_map_data(const FetchContext& context, bool force);

// What the command `fetch_data` starts: a refresh on a thread of its own (or folded into the
// one that is queued or running). Returns at once.
void fetch_data_thread(const FetchContext& context, bool force);

// Start-up: the minimap tile is missing; refresh without force.
void basemap_missing_download(const FetchContext& context);

// Start-up: rebuild an outdated or missing POI cache from the map-data files of an earlier run.
void upgrade_poi_cache();

}  // namespace thevorn_overlay_lib::mapdata
