#pragma once
// Whole-file reads and crash-safe replacement of files we own.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"

namespace base {

// A failed file operation: the system's error, and for logs what was done to which path
// ("open <path>: <cause>"). Texts shown to pages are built from `code` alone, since paths
// carry the user's home folder.
struct FileError {
    std::error_code code;
    std::string detail;
};
template <class T>
using FileResult = std::expected<T, FileError>;
using FileStatus = std::expected<void, FileError>;

// Reads the whole file as bytes. The error text names the path and the cause.
Result<std::string> read_file(const std::filesystem::path& path);
FileResult<std::string> read_file_checked(const std::filesystem::path& path);

// Writes `bytes` to "<path>.tmp", fsyncs it, renames it over `path` and fsyncs the folder.
// Creates missing parent folders; on a failure the temporary file is removed again. Writers of
// one path within the process are serialised.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
FileStatus write_file_atomic_checked(const std::filesystem::path& path, std::string_view bytes);
// The same, with the bytes handed over in pieces: `produce` calls the sink it is given once per
// piece, in order, so a large document is never held whole. After a failed write the later
// pieces are passed over and the failure is answered.
using ByteSink = std::function<void(std::string_view)>;
Status write_file_atomic_pieces(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce);

// The names of a folder's entries ("." and ".." left out) in the order the system lists them.
// An entry that cannot be read is passed over and the listing goes on; after a run of such
// failures the listing ends with what it has. Fails only when the folder cannot be opened.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder);

// Moves an unreadable document aside as "<name>.corrupt-<UTC yyyymmddThhmmssZ>" (with "-2",
// "-3"... when an earlier copy of the same second holds that name) so the next save cannot
// destroy it; returns the new path.
Result<std::filesystem::path> move_aside_corrupt(const std::filesystem::path& path);
// The same name for a copy, leaving the document in place: for one that was read in part.
Result<std::filesystem::path> copy_aside(const std::filesystem::path& path);

}  // namespace base
