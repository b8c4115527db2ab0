#include "store/data_dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace thevorn_overlay_lib::store {

namespace fs = std::filesystem;

namespace {

// APPDATA / LOCALAPPDATA count as set even when empty and are used as they stand (tests and
// Wine set them). Then the XDG folders (empty means unset, as XDG says), then the profile folder,
// then the working directory.
fs::path root_from(const char* primary, const char* xdg, const char* home_relative) {
    if (const char* value = std::getenv(primary)) return fs::path(value);
    if (const char* value = std::getenv(xdg); value != nullptr && *value != '\0') return fs::path(value);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / home_relative;
    }
    if (const char* profile = std::getenv("USERPROFILE")) return fs::path(profile);
    return fs::path(".");
}

fs::path product_folder(const fs::path& root) { return root / kProductFolder; }

}  // namespace

fs::path roaming_data_dir() {
    return product_folder(root_from("APPDATA", "XDG_CONFIG_HOME", ".config"));
}
fs::path local_data_dir() {
    return product_folder(root_from("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share"));
}
fs::path cache_dir() { return local_data_dir() / "cache"; }
fs::path basemap_dir() { return local_data_dir() / "basemap" / "vornmaps"; }

base::Status ensure_app_dirs() {
    const fs::path roaming = roaming_data_dir();
    const fs::path local = local_data_dir();
    for (const fs::path& folder :
         {roaming, local, local / "logs", local / "cache", local / "basemap", roaming / "trails"}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return base::fail("create " + folder.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace thevorn_overlay_lib::store
