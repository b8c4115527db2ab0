#include "mapdata/pattern_scan.hpp"

#include <cstdlib>
#include <utility>

#include "base/regex.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::mapdata::scan {
namespace {

// The decimal digits beyond ASCII are those of RE2's own Unicode tables, so ask RE2.
const base::Regex& digit_re() {
    static const base::Regex re = [] {
        auto compiled = base::Regex::compile(R"(\d)");
        if (!compiled) std::abort();
        return std::move(*compiled);
    }();
    return re;
}

}  // namespace

std::size_t wide_space_at(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    const char32_t c = base::next_scalar(text, next);
    return base::is_unicode_white_space(c) ? next - pos : 0;
}

std::size_t wide_digit_at(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    base::next_scalar(text, next);
    return digit_re().full_match(text.substr(pos, next - pos)) ? next - pos : 0;
}

}  // namespace thevorn_overlay_lib::mapdata::scan
