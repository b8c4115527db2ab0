/*
 * Turns version texts into lists of numbers and orders two of them number by number. Reading stops
 * at the first part that is not a plain number, so "1.0.0-beta" gives {1, 0} and compares equal to
 * "1.0.0": a suffix does not make a version older.
 */
#include "update/version.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"

namespace thevorn_overlay_lib::update {
namespace {

std::optional<std::uint32_t> version_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value is at most 4294967295 before the next multiplication
        // and cannot overflow its 64 bits.
        if (value > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::uint32_t> parse_version(std::string_view text) {
    text = base::trim_unicode(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    std::vector<std::uint32_t> numbers;
    std::size_t at = 0;
    for (;;) {
        const auto dot = text.find('.', at);
        const auto part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        auto number = version_part(part);
        if (!number) break;
        numbers.push_back(*number);
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return numbers;
}

bool version_less_than(std::string_view a, std::string_view b) {
    const auto left = parse_version(a);
    const auto right = parse_version(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const auto x = i < left.size() ? left[i] : 0U;
        const auto y = i < right.size() ? right[i] : 0U;
        // The first difference decides: {0, 2, 114} against {0, 2, 115} gives true at the third
        // number.
        if (x != y) return x < y;
    }
    return false;
}

}  // namespace thevorn_overlay_lib::update
