#pragma once
// Whole-file reads and crash-safe replacement of files we own.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base {

// Reads the whole file as bytes. The error text names the path and the cause.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to "<path>.tmp", fsyncs it, renames it over `path` and fsyncs the folder.
// Creates missing parent folders. Writers of one path within the process are serialised.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The names of a folder's entries ("." and ".." left out) in the order the system lists them.
// An entry that cannot be read is passed over and the listing goes on; after a run of such
// failures the listing ends with what it has. Fails only when the folder cannot be opened.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder);

// Moves an unreadable document aside as "<name>.corrupt-<UTC yyyymmddThhmmssZ>" so the next
// save cannot destroy it; returns the new path.
Result<std::filesystem::path> move_aside_corrupt(const std::filesystem::path& path);

}  // namespace base
