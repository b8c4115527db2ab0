#pragma once
// Small helpers shared by the map-data refresh and the imagery download.
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/log.hpp"

namespace thevorn_overlay_lib::mapdata {

inline std::shared_ptr<spdlog::logger> fetch_log() { return base::log::get("thevorn_overlay_lib::fetch"); }

// Existence without throwing: an unreadable folder counts as missing.
inline bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace thevorn_overlay_lib::mapdata
