#include "store/data_dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace thevorn_overlay_lib::store {

namespace fs = std::filesystem;

namespace {

// A variable counts as set even when empty; its text is used as it stands.
fs::path root_from(const char* primary) {
    if (const char* value = std::getenv(primary)) return fs::path(value);
    if (const char* profile = std::getenv("USERPROFILE")) return fs::path(profile);
    return fs::path(".");
}

fs::path product_folder(const fs::path& root) {
    // An empty root would make the join absolute-less "/TheVorn..." on some forms; keep it relative.
    if (root.empty()) return fs::path(kProductFolder);
    return root / kProductFolder;
}

}  // namespace

fs::path roaming_data_dir() { return product_folder(root_from("APPDATA")); }
fs::path local_data_dir() { return product_folder(root_from("LOCALAPPDATA")); }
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
