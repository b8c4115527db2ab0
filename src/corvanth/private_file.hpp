#pragma once
// Secret files of the user (tokens, cookies): written to a 0600 temporary file, synced and
// renamed over the old one, so a cut write leaves the previous file whole.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.hpp"

namespace thevorn_overlay_lib::corvanth {

// The folder must exist; the error is the system's description.
base::Status write_private_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace thevorn_overlay_lib::corvanth
