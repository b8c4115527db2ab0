/*
 * Reads a map position out of free text. The text is trimmed, bounded in length and brought to
 * ASCII signs and spaces; then a labelled lat/long/alt form is tried, and failing that, bare
 * numbers are collected under one or both number conventions. Every reading must pass the same
 * plausibility test, and between two that do, the one with the larger |x| + |y| wins. The regexes
 * are compiled on first use and then shared.
 */
#include "overlay_core/position_parser.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "base/text.hpp"
#include "base/thread.hpp"

namespace overlay_core {

namespace {

// The grouped form is tried before plain digits, so "1,234.5" matches whole, while "12,34" has no
// group of three and splits into "12" and "34".
constexpr std::string_view kThousandsCommaPattern =
    R"([-+]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?)";
// The same shape with the roles of dot and comma exchanged: "1.234,5" matches whole.
constexpr std::string_view kDecimalCommaPattern = R"([-+]?(?:\d{1,3}(?:\.\d{3})+|\d+)(?:,\d+)?)";

// Largest absolute value a map coordinate may have.
constexpr double kMaxCoordinate = 2'000'000.0;

// The accessors hand out plain references and have no way to return an error, so a pattern that
// fails to compile ends the process after the message is reported.
base::Regex compile_or_die(std::string_view pattern) {
    auto regex = base::Regex::compile(pattern);
    if (!regex) {
        const std::string message = "position pattern must compile: " + regex.error();
        std::fprintf(stderr, "%s\n", message.c_str());
        base::report_panic("overlay_core", message);
        std::abort();
    }
    return std::move(*regex);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, ASCII digits, optional dot with at least one digit after it.
bool is_plain_decimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t int_begin = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    // At least one digit must stand before the dot: ".5" is refused.
    if (i == int_begin) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    const std::size_t frac_begin = ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    // Refuses "12." for its empty fraction and "1.2.3" for what follows the fraction.
    return i > frac_begin && i == text.size();
}

std::optional<double> read_plain_decimal(std::string_view text) {
    if (!is_plain_decimal(text)) return std::nullopt;
    // is_plain_decimal has ruled out empty text, so front() is valid here. The sign is taken off
    // by hand because from_chars does not accept a leading plus, and it is put back on return.
    const bool negative = text.front() == '-';
    const std::size_t body = (text.front() == '-' || text.front() == '+') ? 1 : 0;
    double value = 0.0;
    const char* first = text.data() + body;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // A long digit string still has a magnitude: past the double range it is infinite,
        // under it zero. The plausibility test then judges it like any other value.
        const std::string_view digits(first, static_cast<std::size_t>(last - first));
        const std::string_view int_part = digits.substr(0, digits.find('.'));
        // A nonzero digit before the dot means the value was too large, as with 400 nines; "0."
        // followed by 400 zeros and a 1 has none and becomes zero.
        const bool large = int_part.find_first_not_of('0') != std::string_view::npos;
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

using Reader = std::optional<double> (*)(std::string_view);

// Pattern and reader must follow the same number convention, since the reader strips the
// separators that the pattern let through. The regex is only referenced, so it must outlive the
// candidate.
struct Candidate {
    const base::Regex& pattern;
    Reader reader;
};

// Keeps the first three numbers of the text that read; unreadable matches are skipped.
std::size_t scan_numbers(std::string_view text, const Candidate& candidate,
                         std::array<double, 3>& values) {
    std::size_t kept = 0;
    std::size_t from = 0;
    // from may equal the text size, which still allows a search at the end; an empty match there
    // moves it past the size and ends the loop.
    while (kept < values.size() && from <= text.size()) {
        const auto match = candidate.pattern.search(text, from);
        if (!match) break;
        if (auto value = candidate.reader(text.substr(match->begin, match->end - match->begin))) {
            values[kept++] = *value;
        }
        // The patterns never match empty text, but never loop in place either way.
        from = match->end > match->begin ? match->end : match->end + 1;
    }
    return kept;
}

std::optional<ParsedPosition> labelled_reading(std::string_view text) {
    const auto match = labelled_position_regex().search(text);
    if (!match) return std::nullopt;
    std::array<double, 3> values{};
    std::size_t kept = 0;
    for (std::size_t group = 1; group <= 3 && group < match->groups.size(); ++group) {
        // The alt group is unset when the text has no altitude; z then becomes 0.
        if (!match->groups[group]) continue;
        if (auto value = read_number_thousands_comma(*match->groups[group])) {
            values[kept++] = *value;
        }
    }
    const std::span<const double> read(values.data(), kept);
    // This also guarantees that at least two values were read before values[0] and values[1] are
    // used.
    if (!is_plausible_position(read)) return std::nullopt;
    return ParsedPosition{values[0], values[1], kept > 2 ? values[2] : 0.0};
}

}  // namespace

// The match is exact and case-sensitive; any other text, "US" included, selects Auto.
NumberFormat number_format_from_setting(std::string_view setting) {
    if (setting == "us") return NumberFormat::Us;
    if (setting == "eu") return NumberFormat::Eu;
    return NumberFormat::Auto;
}

// The local static is initialised once, even with concurrent first calls, and the reference stays
// valid for later callers.
const base::Regex& number_regex_thousands_comma() {
    static const base::Regex regex = compile_or_die(kThousandsCommaPattern);
    return regex;
}

const base::Regex& number_regex_decimal_comma() {
    static const base::Regex regex = compile_or_die(kDecimalCommaPattern);
    return regex;
}

const base::Regex& labelled_position_regex() {
    // The flags ignore case and let the dot cross line breaks, so the labels may stand on separate
    // lines. The number pattern has only non-capturing groups inside, which keeps lat, long and
    // alt at groups 1 to 3; adding a capture there would shift them.
    static const base::Regex regex = [] {
        std::string pattern = R"((?is)lat\s*[:=]\s*()";
        pattern += kThousandsCommaPattern;
        pattern += R"().*?long\s*[:=]\s*()";
        pattern += kThousandsCommaPattern;
        pattern += R"()(?:.*?alt\s*[:=]\s*()";
        pattern += kThousandsCommaPattern;
        pattern += "))?";
        return compile_or_die(pattern);
    }();
    return regex;
}

std::optional<double> read_number_thousands_comma(std::string_view match) {
    std::string plain;
    plain.reserve(match.size());
    for (char c : match) {
        if (c != ',') plain.push_back(c);
    }
    return read_plain_decimal(plain);
}

// Dots are dropped and the comma becomes the decimal dot, so "1.234,5" is read as 1234.5.
std::optional<double> read_number_decimal_comma(std::string_view match) {
    std::string plain;
    plain.reserve(match.size());
    for (char c : match) {
        if (c == '.') continue;
        plain.push_back(c == ',' ? '.' : c);
    }
    return read_plain_decimal(plain);
}

// Filters out number pairs that are unlikely to be coordinates. The size limit covers the third
// value too, and an infinite value fails it. Beyond that, 12.5 and 800 fail because both are under
// 1000, and 1920 and 1080 fail as whole numbers up to 10000, whereas 1920.5 and 1080 pass.
bool is_plausible_position(std::span<const double> values) {
    if (values.size() < 2) return false;
    for (double v : values) {
        if (std::fabs(v) > kMaxCoordinate) return false;
    }
    const double a = values[0];
    const double b = values[1];
    if (std::fabs(a) < 1000.0 && std::fabs(b) < 1000.0) return false;
    const bool whole = std::trunc(a) == a && std::trunc(b) == b;
    if (whole && std::fabs(a) <= 10000.0 && std::fabs(b) <= 10000.0) return false;
    return true;
}

// The number patterns know only the ASCII signs, so without this step a value written with a
// typographic minus would lose its sign. Each replacement is shorter than the bytes it replaces,
// so the reserved size is enough.
std::string normalize_position_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = base::next_scalar(text, pos);
        switch (c) {
            case U'\u2013':
            case U'\u2014':
            case U'\u2212': out.push_back('-'); break;
            case U'\u00A0':
            case U'\u2009': out.push_back(' '); break;
            // Copy the original bytes so invalid sequences stay as they were.
            default: out.append(text.substr(start, pos - start)); break;
        }
    }
    return out;
}

std::optional<ParsedPosition> parse_position(std::string_view text, NumberFormat format) {
    const std::string_view trimmed = base::trim_unicode(text);
    if (trimmed.empty()) return std::nullopt;
    // The bound is checked before the copy and the regex searches, so their work is limited by it.
    if (base::count_scalars(trimmed) > kMaxPositionTextScalars) return std::nullopt;
    const std::string normalized = normalize_position_text(trimmed);

    // A labelled reading wins over bare numbers and uses the thousands-comma convention whatever
    // format says; an implausible one falls through to the scan.
    if (auto labelled = labelled_reading(normalized)) return labelled;

    const Candidate thousands{number_regex_thousands_comma(), &read_number_thousands_comma};
    const Candidate decimal{number_regex_decimal_comma(), &read_number_decimal_comma};
    std::array<const Candidate*, 2> candidates{};
    std::size_t candidate_count = 0;
    switch (format) {
        case NumberFormat::Us: candidates[candidate_count++] = &thousands; break;
        case NumberFormat::Auto:
            candidates[candidate_count++] = &thousands;
            candidates[candidate_count++] = &decimal;
            break;
        // Eu lands here.
        default: candidates[candidate_count++] = &decimal; break;
    }

    std::optional<ParsedPosition> chosen;
    // Under Auto, "1.234,5 6.789,5" gives 1.234, 5 and 6.789 in the first pass, which is
    // implausible; the second pass gives 1234.5 and 6789.5, which is chosen.
    for (std::size_t i = 0; i < candidate_count; ++i) {
        std::array<double, 3> values{};
        const std::size_t kept = scan_numbers(normalized, *candidates[i], values);
        if (!is_plausible_position(std::span<const double>(values.data(), kept))) continue;
        const ParsedPosition reading{values[0], values[1], kept > 2 ? values[2] : 0.0};
        // On equal sums the earlier (thousands-comma) reading stays.
        if (!chosen || std::fabs(reading.x) + std::fabs(reading.y) >
                           std::fabs(chosen->x) + std::fabs(chosen->y)) {
            chosen = reading;
        }
    }
    return chosen;
}

}  // namespace overlay_core
