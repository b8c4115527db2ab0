#include "store/stored_document.hpp"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::store {

std::optional<base::Json> read_stored_document(const std::filesystem::path& path,
                                               std::string_view log_target,
                                               int duplicate_depth) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    std::string problem;
    std::optional<base::Json> parsed;
    // The size first: the text is not read at all when it is too large.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > kStoredDocumentMaxBytes) {
        move_stored_document_aside(path, fmt::format("larger than {} bytes", kStoredDocumentMaxBytes), log_target);
        return std::nullopt;
    }
    auto text = base::read_file(path);
    if (!text) {
        problem = text.error();
    } else if (!base::is_valid_utf8(*text)) {
        problem = "not UTF-8 text";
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

void move_stored_document_aside(const std::filesystem::path& path, std::string_view problem,
                                std::string_view log_target) {
    auto logger = base::log::get(log_target);
    auto moved = base::move_aside_corrupt(path);
    if (moved) {
        logger->warn("unreadable {} ({}) moved aside to {}", path.string(), problem,
                     moved->string());
    } else {
        logger->warn("unreadable {} ({}) could not be moved aside: {}", path.string(), problem,
                     moved.error());
    }
}

std::optional<base::Json> parse_json_marking_duplicates(std::string_view text, int min_depth) {
    // One key set per open container; arrays get an unused set so depths line up.
    std::vector<std::set<std::string>> keys;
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
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                    duplicated.back() = true;
                }
                break;
            case Event::object_end:
            case Event::array_end: {
                const bool dup = !duplicated.empty() && duplicated.back();
                if (!keys.empty()) {
                    keys.pop_back();
                    duplicated.pop_back();
                }
                if (event == Event::object_end && dup && depth >= min_depth) {
                    parsed = nullptr;
                }
                break;
            }
            case Event::value:
                break;
        }
        return true;
    };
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
        return false;
    }
    out = value.get<std::string>();
    return true;
}

}  // namespace thevorn_overlay_lib::store
