#include "store/json_file.hpp"

#include "base/files.hpp"
#include "store/stored_document.hpp"

namespace thevorn_overlay_lib::store {

base::Status write_json_atomic(const std::filesystem::path& path, const base::Json& value) {
    // The whole text is built before any file is touched.
    const std::string text = base::to_pretty_json(value);
    // A document that could not be read at start is never replaced unseen.
    if (auto released = release_held_document(path); !released) return released;
    return base::write_file_atomic(path, text);
}

}  // namespace thevorn_overlay_lib::store
