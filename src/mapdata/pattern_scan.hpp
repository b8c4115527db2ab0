#pragma once
// Building blocks of the map-data scanners: the character classes and pieces their patterns use,
// with the regex wrapper's meaning (`\s` is Unicode White_Space, `\d` is \p{Nd}), so a scanner
// accepts exactly what the pattern would. Positions are byte offsets into the scanned text.
#include <cstddef>
#include <string_view>

namespace thevorn_overlay_lib::mapdata::scan {

inline constexpr std::size_t kNoMatch = std::string_view::npos;

// Beyond ASCII: bytes of the white-space or decimal-digit character at `pos`, 0 when none.
std::size_t wide_space_at(std::string_view text, std::size_t pos);
std::size_t wide_digit_at(std::string_view text, std::size_t pos);

// Bytes of the `\s` character at `pos`, 0 when there is none.
inline std::size_t space_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return b == ' ' || (b >= '\t' && b <= '\r') ? 1 : 0;
    return wide_space_at(text, pos);
}

// Bytes of the `\d` character at `pos`, 0 when there is none.
inline std::size_t digit_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return b >= '0' && b <= '9' ? 1 : 0;
    return wide_digit_at(text, pos);
}

// The end of `\s*` from `pos`.
inline std::size_t skip_spaces(std::string_view text, std::size_t pos) {
    while (const std::size_t n = space_at(text, pos)) pos += n;
    return pos;
}

// The end of `literal` at `pos`, or kNoMatch.
inline std::size_t literal_end(std::string_view text, std::size_t pos, std::string_view literal) {
    if (pos == kNoMatch || pos > text.size() || text.substr(pos).substr(0, literal.size()) != literal) return kNoMatch;
    return pos + literal.size();
}

// The end of the greedy `-?[\d.]+` from `pos`, or kNoMatch. No character of the class can end
// a number in these patterns, so the greedy run is the only way it matches.
inline std::size_t number_end(std::string_view text, std::size_t pos) {
    if (pos == kNoMatch) return kNoMatch;
    if (pos < text.size() && text[pos] == '-') ++pos;
    const std::size_t start = pos;
    while (pos < text.size()) {
        if (text[pos] == '.') {
            ++pos;
        } else if (const std::size_t n = digit_at(text, pos)) {
            pos += n;
        } else {
            break;
        }
    }
    return pos == start ? kNoMatch : pos;
}

// The first line start (where `^` matches under (?m)) at or after `pos`, or kNoMatch.
inline std::size_t line_start_from(std::string_view text, std::size_t pos) {
    if (pos == 0 || (pos <= text.size() && text[pos - 1] == '\n')) return pos;
    const std::size_t newline = text.find('\n', pos);
    return newline == std::string_view::npos ? kNoMatch : newline + 1;
}

}  // namespace thevorn_overlay_lib::mapdata::scan
