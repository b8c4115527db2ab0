#pragma once
// The single writer of every JSON document we own.
#include <filesystem>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::store {

// Pretty-prints `value` in the stored-file form, writes it to "<path>.tmp", fsyncs and renames it
// over `path` (parent folders created first). Writers of one path are serialised. Fails,
// writing nothing, while `path` is a file that could not be read at start (stored_document).
base::Status write_json_atomic(const std::filesystem::path& path, const base::Json& value);

}  // namespace thevorn_overlay_lib::store
