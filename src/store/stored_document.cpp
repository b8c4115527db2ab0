/*
 * Stored JSON is read so that a file which cannot be used is either renamed out of the way or,
 * when it cannot be read at all, left in place and remembered. The remembered paths live in one
 * process-wide set behind a mutex: the reader fills it and release_held_document consults it, so
 * that call has to come before a file is replaced. A document that was read only in part is copied
 * instead of moved. The duplicate-marking parser narrows the damage further, turning single
 * objects into null where the rest of the text is still good.
 */
#include "store/stored_document.hpp"

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoreLogTarget = "thevorn_overlay_lib::store";

// Files that exist but could not be read, by absolute path: saves leave them alone.
struct HeldDocuments {
    std::mutex mutex;
    std::set<std::string> paths;
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive together.
HeldDocuments& held_documents() {
    static HeldDocuments held;
    return held;
}

// Different spellings of a path must give one key, so "data/../a.json" and "a.json" match. The
// work is done on the text of the path, without resolving links, so it also serves a file that
// cannot be reached. If no absolute path can be formed, the path is used as given.
std::string held_key(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

// The mutex covers the lookup only, which lets release_held_document do its file work without
// blocking other threads.
bool is_held(const fs::path& path) {
    auto& held = held_documents();
    std::lock_guard lock(held.mutex);
    return held.paths.contains(held_key(path));
}

void release(const fs::path& path) {
    auto& held = held_documents();
    std::lock_guard lock(held.mutex);
    held.paths.erase(held_key(path));
}

void report_kept_in_place(const fs::path& path, std::string_view problem, std::string_view log_target) {
    hold_unreadable_document(path);
    base::log::get(log_target)->warn("unreadable {} ({}) kept in place; it is not replaced while it cannot be read",
                                     path.string(), problem);
}

// Whether an earlier copy beside the file holds exactly `bytes`.
bool copy_already_kept(const fs::path& path, std::string_view bytes) {
    const std::string prefix = path.filename().string() + ".corrupt-";
    auto names = base::list_folder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    // A folder that cannot be listed counts as holding no copy: one copy too many costs less than
    // none.
    if (!names) return false;
    for (const auto& name : *names) {
        if (!name.starts_with(prefix)) continue;
        auto kept = base::read_file(path.parent_path() / name);
        if (kept && *kept == bytes) return true;
    }
    return false;
}

}  // namespace

std::optional<base::Json> read_stored_document(const fs::path& path, std::string_view log_target,
                                               int duplicate_depth) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing file may set the error code too, so that one code is let through to the existence
    // test below.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        // A folder on the way that cannot be searched: the file may well be there.
        report_kept_in_place(path, ec.message(), log_target);
        return std::nullopt;
    }
    if (!fs::exists(status)) {
        return std::nullopt;
    }
    // The size first: the text is not read at all when it is too large.
    if (const auto size = fs::file_size(path, ec); !ec && size > kStoredDocumentMaxBytes) {
        move_stored_document_aside(path, fmt::format("larger than {} bytes", kStoredDocumentMaxBytes), log_target);
        return std::nullopt;
    }
    auto text = base::read_file_checked(path);
    if (!text) {
        // The file can disappear between the status check and the read; that counts as missing,
        // not as unreadable.
        if (text.error().code == std::errc::no_such_file_or_directory) return std::nullopt;
        // Not damaged, only out of reach: the user may fix the permission and have it all back.
        report_kept_in_place(path, text.error().code.message(), log_target);
        return std::nullopt;
    }
    std::string problem;
    std::optional<base::Json> parsed;
    // The depth is measured on the raw text, before any tree is built from it. Each failed check
    // leaves `parsed` empty and names its problem, so one move at the end serves them all.
    if (!base::is_valid_utf8(*text)) {
        problem = "not UTF-8 text";
    } else if (base::json_nests_deeper_than(*text, base::kJsonMaxDepth)) {
        problem = fmt::format("nested deeper than {} levels", base::kJsonMaxDepth);
    } else {
        parsed = duplicate_depth >= 0 ? parse_json_marking_duplicates(*text, duplicate_depth)
                                      : base::parse_json_lenient(*text);
        if (!parsed) {
            problem = "not JSON";
        }
    }
    if (parsed) {
        return parsed;
    }
    move_stored_document_aside(path, problem, log_target);
    return std::nullopt;
}

void move_stored_document_aside(const fs::path& path, std::string_view problem, std::string_view log_target) {
    auto logger = base::log::get(log_target);
    auto moved = base::move_aside_corrupt(path);
    if (moved) {
        logger->warn("unreadable {} ({}) moved aside to {}", path.string(), problem, moved->string());
    } else {
        logger->warn("unreadable {} ({}) could not be moved aside: {}", path.string(), problem, moved.error());
    }
}

void keep_copy_of_stored_document(const fs::path& path, std::string_view problem, std::string_view log_target) {
    auto logger = base::log::get(log_target);
    auto bytes = base::read_file(path);
    // Without this test, each start with the same partly readable file would add another identical
    // copy. When the bytes cannot be read there is nothing to compare, and the copy is attempted
    // anyway.
    if (bytes && copy_already_kept(path, *bytes)) return;
    auto copied = base::copy_aside(path);
    if (copied) {
        logger->warn("{} read in part ({}): a copy is kept at {}", path.string(), problem, copied->string());
    } else {
        logger->warn("{} read in part ({}); no copy could be kept: {}", path.string(), problem, copied.error());
    }
}

void hold_unreadable_document(const fs::path& path) {
    auto& held = held_documents();
    std::lock_guard lock(held.mutex);
    held.paths.insert(held_key(path));
}

base::Status release_held_document(const fs::path& path) {
    if (!is_held(path)) return base::ok();
    auto bytes = base::read_file_checked(path);
    if (!bytes) {
        // The file is gone, so nothing is left to protect and the writer may create it anew.
        if (bytes.error().code == std::errc::no_such_file_or_directory) {
            release(path);
            return base::ok();
        }
        return base::fail(fmt::format("{} could not be read at start and is kept: {}", path.string(),
                                      bytes.error().code.message()));
    }
    // Readable again: what it holds was never loaded, so it is kept beside the new document.
    auto moved = base::move_aside_corrupt(path);
    // The path stays held when the move fails, so the save is refused and a later one tries the
    // move again. Releasing it before the move would let that later save replace the content.
    if (!moved) return base::fail(moved.error());
    base::log::get(kStoreLogTarget)->warn("{} can be read again; the content it had at start is kept at {}",
                                          path.string(), moved->string());
    release(path);
    return base::ok();
}

std::optional<base::Json> parse_json_marking_duplicates(std::string_view text, int min_depth) {
    if (base::json_nests_deeper_than(text, base::kJsonMaxDepth)) {
        return std::nullopt;
    }
    // One key set per open container; arrays get an unused set so depths line up.
    std::vector<std::set<std::string>> keys;
    // Grows and shrinks together with `keys`, so the last entry of both belongs to the innermost
    // open container.
    std::vector<bool> duplicated;
    auto callback = [&](int depth, base::Json::parse_event_t event, base::Json& parsed) {
        using Event = base::Json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                keys.emplace_back();
                duplicated.push_back(false);
                break;
            case Event::key:
                // insert() reports false for a key already in the set, so {"a":1,"a":2} marks its
                // object at the second "a".
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                    duplicated.back() = true;
                }
                break;
            case Event::object_end:
            case Event::array_end: {
                // Read before the entry is popped, since afterwards the last flag belongs to the
                // enclosing container.
                const bool dup = !duplicated.empty() && duplicated.back();
                if (!keys.empty()) {
                    keys.pop_back();
                    duplicated.pop_back();
                }
                // In {"items":[{"a":1,"a":2}]} the root has depth 0, the array 1 and the inner
                // object 2. A `min_depth` of 2 gives {"items":[null]}; with 3 the inner object
                // stays.
                if (event == Event::object_end && dup && depth >= min_depth) {
                    parsed = nullptr;
                }
                break;
            }
            case Event::value:
                break;
        }
        // Returning false would make the parser drop the element; here each one is kept, if only
        // as null.
        return true;
    };
    // The final false turns exceptions off, so a syntax error comes back as a discarded value.
    base::Json result = base::Json::parse(text.begin(), text.end(), callback, false);
    if (result.is_discarded()) {
        return std::nullopt;
    }
    return result;
}

bool read_optional_text(const base::Json& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (!value.is_string()) {
        // `out` keeps its earlier value when the input is refused.
        return false;
    }
    out = value.get<std::string>();
    return true;
}

}  // namespace thevorn_overlay_lib::store
