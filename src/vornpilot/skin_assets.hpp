#pragma once
// The 3D viewer's files of the service ("/cdn/skinviewer/…"), kept on disk under
// cache/skinviewer: a file is downloaded once, with progress events, and served from the disk
// for every later run. Nothing is expired.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kCdnProgressEvent = "cdn://progress";
inline constexpr const char* kCdnFolderPath = "/cdn/skinviewer/";
inline constexpr const char* kCdnCacheFolder = "skinviewer";
inline constexpr std::size_t kCdnPieceBytes = 64 * 1024;
inline constexpr std::uint64_t kCdnProgressStep = 256 * 1024;
// No viewer file comes near this; a body past it is cut and nothing is kept.
inline constexpr std::size_t kCdnMaxBytes = std::size_t{256} * 1024 * 1024;

// The cache file of an asset URL: `origin` + "/cdn/skinviewer/" + segments, each non-empty, not
// "." or "..", without backslash, colon or control character; the segments become folders
// under `cache_root` (the "skinviewer" folder) unchanged. "invalid-url" otherwise.
base::Result<std::filesystem::path> cdn_cache_path(std::string_view url, std::string_view origin,
                                                   const std::filesystem::path& cache_root);

// A client for the viewer's downloads: our user agent, 15 s to connect, 30 s per request, the
// body capped.
base::Result<base::http::Client> cdn_http_client();

// {"received", "total", "url"} of one download.
using CdnProgressFn = std::function<void(const base::OrderedJson& payload)>;

// The body of `url` into `part_path` through 64 KiB writes, a progress event every 256 KiB and
// one at the end; the file is flushed to disk before it is closed. The answer's status must be
// 2xx; anything else is "HTTP {code} {reason}". On failure the partial file is removed.
base::Status download_cdn_asset(const base::http::Client& client, const std::filesystem::path& part_path,
                                const std::string& url, const CdnProgressFn& progress);

class CdnAssetCache {
public:
    CdnAssetCache(std::filesystem::path cache_root, std::string origin,
                  std::function<base::Result<base::http::Client>()> client, CdnProgressFn progress);

    // The local path of the cached copy, downloading it first when needed. Two requests for one
    // path download once: the second waits for the first and answers its outcome.
    base::Result<std::string> fetch_cdn_asset(const std::string& url);

    const std::filesystem::path& root() const { return root_; }

private:
    struct Flight {
        bool done = false;
        base::Result<std::string> outcome = base::fail("pending");
    };
    base::Result<std::string> download(const std::string& url, const std::filesystem::path& path);

    std::filesystem::path root_;
    std::string origin_;
    std::function<base::Result<base::http::Client>()> client_;
    CdnProgressFn progress_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::map<std::filesystem::path, std::shared_ptr<Flight>> flights_;
};

}  // namespace thevorn_overlay_lib::vornpilot
