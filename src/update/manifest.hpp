#pragma once
// The update manifest "version.json" and the status the pages get from the check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::update {

// Caps on what the updater reads.
inline constexpr std::size_t kManifestMaxBytes = std::size_t{64} * 1024;
inline constexpr std::uint64_t kExecutableMaxBytes = std::uint64_t{256} * 1024 * 1024;

struct VersionManifest {
    std::string latest;
    std::string min_version;
    std::optional<std::string> notes;
    std::optional<std::string> download_zip;
    std::optional<std::string> download_exe;
    // The executable's digest (64 lowercase hex) and size: the install requires both.
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
};

// Strict: `latest` and `minVersion` strings; `notes`, `downloadZip`, `downloadExe`, `sha256`
// strings or null; `size` an unsigned integer; other keys skipped; a repeated key fails.
base::Result<VersionManifest> read_version_manifest(std::string_view text);

struct UpdateStatus {
    std::string current_version;
    std::optional<std::string> latest_version;
    std::optional<std::string> min_version;
    bool update_required = false;
    bool update_available = false;
    std::optional<std::string> download_url;
    std::optional<std::string> notes;
    std::optional<std::string> error;
    // Kept for the install, never shown to pages.
    std::optional<VersionManifest> manifest;
};

UpdateStatus failed_status(std::string error);
UpdateStatus status_from_manifest(const VersionManifest& manifest);
// {currentVersion, latestVersion, minVersion, updateRequired, updateAvailable, downloadUrl,
// notes, error} in that order.
base::OrderedJson write_update_status(const UpdateStatus& status);

}  // namespace thevorn_overlay_lib::update
