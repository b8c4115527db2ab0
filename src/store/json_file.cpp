#include "store/json_file.hpp"

#include "base/files.hpp"

namespace thevorn_overlay_lib::store {

base::Status write_json_atomic(const std::filesystem::path& path, const base::Json& value) {
    // The whole text is built before any file is touched.
    const std::string text = base::to_pretty_json(value);
    return base::write_file_atomic(path, text);
}

}  // namespace thevorn_overlay_lib::store
