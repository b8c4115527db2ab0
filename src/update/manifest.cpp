/*
 * Parses the update manifest and turns it into the status shown to pages. read_version_manifest
 * checks size, syntax and field types and stops at the first problem with an error text.
 * status_from_manifest then compares the running version with the manifest's two versions,
 * failed_status covers a check that produced no manifest, and write_update_status serialises
 * either result.
 */
#include "update/manifest.hpp"

#include <fmt/format.h>

#include "update/version.hpp"

namespace thevorn_overlay_lib::update {
namespace {

// A missing key and a wrong type give different errors; null counts as a wrong type here, unlike
// in optional_string.
base::Result<std::string> required_string(const base::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return base::fail(fmt::format("missing field `{}`", key));
    if (!it->is_string()) {
        return base::fail(fmt::format("invalid type: {}, expected a string", base::describe_json_value(*it)));
    }
    return it->get<std::string>();
}

// Three outcomes: an empty optional for a missing key or null, the text for a string, and an error
// for any other type.
base::Result<std::optional<std::string>> optional_string(const base::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) {
        return base::fail(fmt::format("invalid type: {}, expected a string", base::describe_json_value(*it)));
    }
    return std::optional<std::string>{it->get<std::string>()};
}

// Uppercase digits are refused, so a digest has a single accepted spelling.
bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

base::Result<VersionManifest> read_version_manifest(std::string_view text) {
    // Tested before parsing, so an oversized text costs no parser work.
    if (text.size() > kManifestMaxBytes) return base::fail("manifest larger than 64 KiB");
    auto json = base::parse_json_strict(text, 16);
    if (!json) return base::fail(json.error());
    if (!json->is_object()) {
        return base::fail(fmt::format("invalid type: {}, expected struct VersionManifest", base::describe_json_value(*json)));
    }
    VersionManifest manifest;
    auto latest = required_string(*json, "latest");
    if (!latest) return base::fail(latest.error());
    auto min_version = required_string(*json, "minVersion");
    if (!min_version) return base::fail(min_version.error());
    manifest.latest = std::move(*latest);
    manifest.min_version = std::move(*min_version);
    // Each key is paired with a pointer to the member it fills, so the four optional fields share
    // one type check and one error path.
    for (auto [key, slot] : {std::pair{"notes", &manifest.notes}, std::pair{"downloadZip", &manifest.download_zip},
                             std::pair{"downloadExe", &manifest.download_exe}, std::pair{"sha256", &manifest.sha256}}) {
        auto value = optional_string(*json, key);
        if (!value) return base::fail(value.error());
        *slot = std::move(*value);
    }
    if (manifest.sha256 && !is_lower_hex_digest(*manifest.sha256)) {
        return base::fail("invalid value: `sha256`, expected 64 lowercase hexadecimal characters");
    }
    if (auto size = json->find("size"); size != json->end() && !size->is_null()) {
        // Accepts a whole number stored as unsigned, or as signed and not negative: 0 and 1024
        // pass, while -1, 1.5 and "1024" fail. The conversion below therefore cannot wrap a
        // negative value.
        if (!size->is_number_unsigned() && !(size->is_number_integer() && size->get<std::int64_t>() >= 0)) {
            return base::fail(fmt::format("invalid type: {}, expected u64", base::describe_json_value(*size)));
        }
        manifest.size = size->get<std::uint64_t>();
    }
    return manifest;
}

// Both update flags keep their false defaults, so a failed check neither offers nor demands an
// update.
UpdateStatus failed_status(std::string error) {
    UpdateStatus status;
    status.current_version = std::string(kProgramVersion);
    status.error = std::move(error);
    return status;
}

UpdateStatus status_from_manifest(const VersionManifest& manifest) {
    UpdateStatus status;
    status.current_version = std::string(kProgramVersion);
    status.latest_version = manifest.latest;
    status.min_version = manifest.min_version;
    status.update_required = version_less_than(kProgramVersion, manifest.min_version);
    // A required update is also an available one, even if the manifest's latest is not newer than
    // the running version.
    status.update_available = status.update_required || version_less_than(kProgramVersion, manifest.latest);
    // The executable is preferred and the zip is the fallback; with neither, the URL stays empty
    // and is written as null.
    status.download_url = manifest.download_exe ? manifest.download_exe : manifest.download_zip;
    status.notes = manifest.notes;
    status.manifest = manifest;
    return status;
}

// Absent values are written as null, not left out, so pages find the same eight keys after success
// and failure. The manifest kept for the install is not written.
base::OrderedJson write_update_status(const UpdateStatus& status) {
    const auto text_or_null = [](const std::optional<std::string>& value) {
        return value ? base::OrderedJson(*value) : base::OrderedJson(nullptr);
    };
    base::OrderedJson out = base::OrderedJson::object();
    out["currentVersion"] = status.current_version;
    out["latestVersion"] = text_or_null(status.latest_version);
    out["minVersion"] = text_or_null(status.min_version);
    out["updateRequired"] = status.update_required;
    out["updateAvailable"] = status.update_available;
    out["downloadUrl"] = text_or_null(status.download_url);
    out["notes"] = text_or_null(status.notes);
    out["error"] = text_or_null(status.error);
    return out;
}

}  // namespace thevorn_overlay_lib::update
