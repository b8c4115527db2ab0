#pragma once
// Helpers shared by the JSON writer, the strict reader and the field reader.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace base::json_detail {

struct Utf8Step {
    std::size_t length;
    bool valid;
};

// Well-formed sequences per the Unicode table (no overlongs, surrogates or values past
// U+10FFFF). An invalid sequence reports its maximal subpart, so a truncated character becomes
// a single U+FFFD, as the Unicode recommended practice (and most decoders) do.
Utf8Step utf8_step(std::string_view s, std::size_t pos);

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s);

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
inline constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// Shortest round-trip digits in our stored-file layout; finite values only.
void append_finite_double(std::string& out, double value);

}  // namespace base::json_detail
