#pragma once
// The installation's anonymous identifier, "client_id.json" in the local data folder.
#include <filesystem>
#include <optional>
#include <string>

namespace thevorn_overlay_lib::telemetry {

inline constexpr const char* kClientIdFile = "client_id.json";

// The stored identifier when the file holds an object whose `client_id` is a non-empty string;
// otherwise a new random UUID, stored first. None when it cannot be stored (logged).
std::optional<std::string> ensure_client_id(const std::filesystem::path& data_dir);

}  // namespace thevorn_overlay_lib::telemetry
