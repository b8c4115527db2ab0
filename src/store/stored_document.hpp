#pragma once
// Reading the JSON documents we own, with unreadable ones set aside so a later save cannot
// destroy what the user may still recover.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::store {

// Larger than any document we write: such a file is set aside unread, since parsing it would
// cost many times its size in memory and the next save would write it back whole.
inline constexpr std::uintmax_t kStoredDocumentMaxBytes = std::uintmax_t{8} * 1024 * 1024;

// The parsed document, or nullopt when the file is missing or cannot be used. A file that is
// larger than kStoredDocumentMaxBytes, is not UTF-8, is not JSON or nests deeper than
// base::kJsonMaxDepth is moved aside (move_stored_document_aside). A file that exists but
// cannot be read at all (no permission, an I/O error) is reported and left in place, and
// write_json_atomic will not replace it while it stays unreadable (hold_unreadable_document).
// With `duplicate_depth` >= 0, objects from that depth on that repeat a key are read as null
// (see parse_json_marking_duplicates).
std::optional<base::Json> read_stored_document(const std::filesystem::path& path,
                                               std::string_view log_target,
                                               int duplicate_depth = -1);

// Moves the file to "<name>.corrupt-<UTC time>" so the next save cannot destroy it and writes
// one warning naming `problem` to `log_target`.
void move_stored_document_aside(const std::filesystem::path& path, std::string_view problem,
                                std::string_view log_target);

// For a document that was read in part (`problem` says what the reader leaves out): keeps a
// copy under the same name as move_stored_document_aside, leaving the file in place, unless a
// copy with the same bytes is already there. One warning to `log_target` when it copies.
void keep_copy_of_stored_document(const std::filesystem::path& path, std::string_view problem,
                                  std::string_view log_target);

// A file that exists but could not be read: no save may replace it until it can be read again
// (it is then moved aside first) or is gone.
void hold_unreadable_document(const std::filesystem::path& path);
// Called by the writer before it replaces `path`: fails while a held file is still unreadable;
// once it reads again it is moved aside and released.
base::Status release_held_document(const std::filesystem::path& path);

// Null clears `out`, a string sets it, anything else is refused (false).
bool read_optional_text(const base::Json& value, std::optional<std::string>& out);

// Parses JSON like the lenient reader (nesting at most base::kJsonMaxDepth), but an object at
// nesting depth `min_depth` or deeper (the root is depth 0) that holds a key twice becomes
// null, so record readers reject it.
std::optional<base::Json> parse_json_marking_duplicates(std::string_view text, int min_depth);

}  // namespace thevorn_overlay_lib::store
