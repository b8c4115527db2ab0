#pragma once
// Reading the JSON documents we own, with unreadable ones set aside so a later save cannot
// destroy what the user may still recover.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace thevorn_overlay_lib::store {

// Larger than any document we write: such a file is set aside unread, since parsing it would
// cost many times its size in memory and the next save would write it back whole.
inline constexpr std::uintmax_t kStoredDocumentMaxBytes = std::uintmax_t{8} * 1024 * 1024;

// The parsed document, or nullopt when the file is missing or cannot be read, is larger than
// kStoredDocumentMaxBytes, is not UTF-8 or is not JSON. A file that exists but fails is moved
// aside (move_stored_document_aside). With `duplicate_depth` >= 0, objects from that depth on
// that repeat a key are read as null (see parse_json_marking_duplicates).
std::optional<base::Json> read_stored_document(const std::filesystem::path& path,
                                               std::string_view log_target,
                                               int duplicate_depth = -1);

// Moves the file to "<name>.corrupt-<UTC time>" so the next save cannot destroy it and writes
// one warning naming `problem` to `log_target`.
void move_stored_document_aside(const std::filesystem::path& path, std::string_view problem,
                                std::string_view log_target);

// Parses JSON like the lenient reader, but an object at nesting depth `min_depth` or deeper
// (the root is depth 0) that holds a key twice becomes null, so record readers reject it.
// Null clears `out`, a string sets it, anything else is refused (false).
bool read_optional_text(const base::Json& value, std::optional<std::string>& out);

std::optional<base::Json> parse_json_marking_duplicates(std::string_view text, int min_depth);

}  // namespace thevorn_overlay_lib::store
