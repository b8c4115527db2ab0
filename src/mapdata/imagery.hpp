#pragma once
// The imagery site's basemap (light and dark 2500 by 2500 PNGs) and the water layer: cached,
// revalidated by entity tag, checked before anything is replaced, recorded in "meta.json".
#include <filesystem>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "mapdata/fetch_events.hpp"

namespace thevorn_overlay_lib::mapdata {

enum class ImageryVariant { Light, Dark };

std::string_view imagery_file_name(ImageryVariant variant);  // "light.png"
std::string_view imagery_meta_key(ImageryVariant variant);   // "light"
const char* imagery_url_path(ImageryVariant variant);        // "/map/map-light.png"
std::string imagery_progress_name(ImageryVariant variant);   // "vornmaps/light.png"
std::filesystem::path imagery_path(ImageryVariant variant);

inline constexpr std::uint32_t kImagerySize = 2500;

enum class ImageryOutcome { Downloaded, NotModified, AlreadyPresent };

std::filesystem::path basemap_meta_path();
// "%Y-%m-%d" of the local date.
std::string date_text(base::WallTime when);

// A PNG of exactly 2500 by 2500 pixels by its first 24 bytes, or the refusal text.
base::Status check_imagery_png(std::string_view body);

// Visible ASCII (32 to 126) or tab in every byte: safe to store and to send back.
bool is_plain_header_text(std::string_view text);

// One variant. Downloads of one image wait for each other and test the file again once they
// hold its lock. Sends no events.
base::Result<ImageryOutcome> download_basemap(const base::http::Client& client, ImageryVariant variant,
                                              bool force);

// The same with its own client and "fetch://progress" (index 0 of 1).
base::Status download_with_progress(const FetchContext& context, ImageryVariant variant, bool force);

// The job the command `set_basemap_source` waits for: a download without force.
base::Status download_variant_task(const FetchContext& context, ImageryVariant variant);

// Start-up: when the water layer is missing beside a POI cache, fetch it on a thread of its own.
// True when the thread was started.
bool start_freshwater_top_up(const FetchContext& context);
void freshwater_top_up(const FetchContext& context);

}  // namespace thevorn_overlay_lib::mapdata
