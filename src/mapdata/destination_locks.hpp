#pragma once
// One lock per downloaded file, so two downloads of one destination (a refresh and a command,
// or the water top-up) never share its temporary file.
#include <filesystem>
#include <mutex>

namespace thevorn_overlay_lib::mapdata {

std::mutex& destination_lock(const std::filesystem::path& dest);

}  // namespace thevorn_overlay_lib::mapdata
