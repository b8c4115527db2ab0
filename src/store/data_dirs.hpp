#pragma once
// The two product folders (roaming: what the user made; local: what belongs to this machine)
// and the fixed tree under them. Paths are computed from the environment on every call.
#include <filesystem>

#include "base/result.hpp"

namespace thevorn_overlay_lib::store {

inline constexpr const char* kProductFolder = "TheVornZandriOverlay";

std::filesystem::path roaming_data_dir();
std::filesystem::path local_data_dir();
std::filesystem::path cache_dir();    // local/cache
std::filesystem::path basemap_dir();  // local/basemap/vornmaps (the imagery folder)

// Creates roaming, local, local/logs, local/cache, local/basemap, roaming/trails in that order;
// stops at the first failure and returns it.
base::Status ensure_app_dirs();

}  // namespace thevorn_overlay_lib::store
