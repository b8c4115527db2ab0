/*
 * Finds the charset label in a content type and decodes an answer's body by it. body_text asks
 * content_type_charset for the label, passes a charset outside the UTF-8 group through iconv in
 * buffers of 4096 bytes, and ends each path with replace_invalid_utf8, so what it returns is valid
 * UTF-8. Bad input is replaced rather than refused; no path returns an error.
 */
#include "vornpilot/body_text.hpp"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

void note_unknown_charset(const std::string& label) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        std::lock_guard lock(mutex);
        // A server could name endless labels; past a few, nothing more is remembered or said.
        if (seen.size() >= 16 || !seen.insert(label).second) return;
    }
    // Logged outside the lock. Cutting at 64 bytes can split a character, which
    // replace_invalid_utf8 then mends.
    base::log::get("thevorn_overlay_lib::vornpilot")
        ->warn("unknown charset \"{}\" in an answer; read as UTF-8", base::replace_invalid_utf8(std::string_view(label).substr(0, 64)));
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
    const std::string lower = base::ascii_lower(content_type);
    std::size_t at = 0;
    while ((at = lower.find(';', at)) != std::string::npos) {
        ++at;
        std::size_t start = lower.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        // Other parameters are skipped by searching on from the next ";". For text/html;
        // charset="ISO-8859-1" the search starts at the c after the space and yields iso-8859-1
        // without its quotes.
        if (lower.compare(start, 8, "charset=") != 0) continue;
        std::string value = lower.substr(start + 8);
        if (auto end = value.find(';'); end != std::string::npos) value.resize(end);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

base::Result<std::string> body_text(std::string_view body, std::optional<std::string_view> content_type) {
    const auto charset = content_type ? content_type_charset(*content_type) : std::nullopt;
    if (!charset || *charset == "utf-8" || *charset == "utf8" || *charset == "us-ascii") {
        return base::replace_invalid_utf8(body);
    }
    iconv_t cd = iconv_open("UTF-8", charset->c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // An unknown label is read as UTF-8, as browsers do; said once per label.
        note_unknown_charset(*charset);
        return base::replace_invalid_utf8(body);
    }
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string out;
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (in_left > 0) {
        char* next = buffer.data();
        std::size_t out_left = buffer.size();
        const std::size_t done = iconv(cd, &in, &in_left, &next, &out_left);
        out.append(buffer.data(), buffer.size() - out_left);
        if (done == static_cast<std::size_t>(-1)) {
            // The buffer was full, not the input bad: iconv has moved in and in_left past what it
            // converted, so the next pass resumes there.
            if (errno == E2BIG) continue;
            // A broken sequence becomes U+FFFD and the rest is decoded on.
            out += "\xEF\xBF\xBD";
            // Skipping one byte ensures progress; without it iconv would stop at the same place
            // forever.
            ++in;
            --in_left;
        }
    }
    return base::replace_invalid_utf8(out);
}

}  // namespace thevorn_overlay_lib::vornpilot
