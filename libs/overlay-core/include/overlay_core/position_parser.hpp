#pragma once
// Reads a world position (centimetres) from a pasted or copied text: the game's labelled
// "Lat: .. Long: .. Alt: .." form, else the first numbers of the text by a number format.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/regex.hpp"

namespace overlay_core {

// How bare numbers are read. Any value other than Auto and Us reads like Eu.
enum class NumberFormat : int {
    Auto = 0,  // both readings tried, the larger plausible one wins
    Us = 1,    // 1,234.5
    Eu = 2,    // 1.234,5
};

// The `number_format` setting: "us" and "eu" exactly, anything else is Auto.
NumberFormat number_format_from_setting(std::string_view setting);

struct ParsedPosition {
    double x = 0.0;  // first number ("lat")
    double y = 0.0;  // second number ("long")
    double z = 0.0;  // third number ("alt"), 0 when absent

    friend bool operator==(const ParsedPosition&, const ParsedPosition&) = default;
};

// Longest accepted text, in Unicode scalar values after trimming.
inline constexpr std::size_t kMaxPositionTextScalars = 4096;

std::optional<ParsedPosition> parse_position(std::string_view text, NumberFormat format);

// Dashes and the minus sign (U+2013, U+2014, U+2212) become "-", no-break and thin spaces
// (U+00A0, U+2009) a plain space; everything else, invalid bytes included, passes through.
std::string normalize_position_text(std::string_view text);

// Number readers for the text of one pattern match; none when the rest is not a plain
// decimal number (non-ASCII digits included). Too large a magnitude reads as infinity.
std::optional<double> read_number_thousands_comma(std::string_view match);
std::optional<double> read_number_decimal_comma(std::string_view match);

// Whether the first two (or three) numbers of a text can be a map position.
bool is_plausible_position(std::span<const double> values);

// The shared patterns, compiled once per process.
const base::Regex& number_regex_thousands_comma();
const base::Regex& number_regex_decimal_comma();
const base::Regex& labelled_position_regex();

}  // namespace overlay_core
