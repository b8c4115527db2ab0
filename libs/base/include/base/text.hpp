#pragma once
// UTF-8 text helpers and locale-independent number reading and writing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Unicode White_Space property (U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Not U+200B nor U+FEFF.
bool is_unicode_white_space(char32_t c);

// Strips Unicode white space from both ends. Invalid UTF-8 is left as it is.
std::string_view trim_unicode(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The text with each broken UTF-8 sequence (its longest valid start, at least one byte) replaced
// by one U+FFFD, as decoders do.
std::string replace_invalid_utf8(std::string_view text);

// Number of Unicode scalar values; an invalid byte counts as one.
std::size_t count_scalars(std::string_view text);

// Decodes one scalar at `pos` and advances it; invalid bytes give U+FFFD and advance by one.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

// ASCII-only case mappings (identifiers, keys, process names).
std::string ascii_lower(std::string_view text);
// Only the ASCII letters and digits of `text`, letters lower-cased, appended to `out`.
void append_alnum_lower(std::string_view text, std::string& out);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// 0-9, a-f, A-F, whatever the locale says.
inline bool is_ascii_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Full-text parse in the C locale: optional sign ('+' accepted), digits, optional fraction and
// exponent; no surrounding spaces, no "inf"/"nan". Never depends on the process locale.
std::optional<double> parse_f64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Shortest text that reads back to the same double, always in the C locale.
std::string format_f64(double value);

}  // namespace base
