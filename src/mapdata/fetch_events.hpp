#pragma once
// What a map-data download tells the pages ("fetch://progress", "fetch://finished") and the
// context a download runs in.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::mapdata {

inline constexpr const char* kProgressEvent = "fetch://progress";
inline constexpr const char* kFinishedEvent = "fetch://finished";

struct FetchProgress {
    std::string file;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::string status;  // "downloading", "done", "skipped", "error"
    std::optional<std::string> error;

    bool operator==(const FetchProgress&) const = default;
};
// {"file", "index", "total", "status", "error"}
base::OrderedJson to_json(const FetchProgress& value);

struct FetchFinished {
    bool ok = false;
    bool basemap_ok = false;
    bool pois_ok = false;
    std::optional<std::string> error;

    bool operator==(const FetchFinished&) const = default;
};
// {"ok", "basemapOk", "poisOk", "error"}
base::OrderedJson to_json(const FetchFinished& value);

// Stands for the application handle of the downloads: where events go and how the fetch
// client is built. Cheap to copy into a thread.
struct FetchContext {
    // Both events go straight to the bus (a failed send is dropped); null: no events.
    std::shared_ptr<store::PageEvents> events;
    std::chrono::milliseconds timeout{std::chrono::seconds(90)};
    std::size_t max_body_bytes = std::size_t{256} * 1024 * 1024;

    void progress(const FetchProgress& payload) const;
    void finished(const FetchFinished& payload) const;
};

}  // namespace thevorn_overlay_lib::mapdata
