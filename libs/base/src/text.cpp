/*
 * Decodes, checks, trims and writes UTF-8, folds ASCII case, and converts numbers to and from
 * text. Scalar reading, validation and trimming share one strict decoder, which reports a
 * malformed sequence as length 0, and each caller decides what that means. The number readers
 * accept a text only if all of it is consumed, and give an empty optional otherwise. Case folding
 * touches ASCII letters alone.
 */
#include "base/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "json_detail.hpp"

namespace base {

bool is_unicode_white_space(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

constexpr char32_t kReplacementScalar = 0xFFFD;

// Length of a well-formed UTF-8 sequence at `pos`, or 0.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, char32_t* out) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest value that needs this length. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
    // inside the view.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    // Surrogates (0xD800 to 0xDFFF) fit in three bytes but are not scalar values, so they are
    // refused like overlong and too large ones.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *out = value;
    return len;
}

}  // namespace

// pos must be below text.size(), since the lead byte is read without a check. pos moves forward on
// every call, so loops over a text end.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
    char32_t c = 0;
    const std::size_t len = valid_sequence_length(text, pos, &c);
    if (len == 0) {
        // Only the lead byte is skipped, so a good sequence right after a broken one is still
        // found.
        ++pos;
        return kReplacementScalar;
    }
    pos += len;
    return c;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < text.size()) {
        const std::size_t len = valid_sequence_length(text, pos, &c);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// Appends to what out already holds and drops everything but ASCII letters and digits: "Ab-9" adds
// "ab9".
void append_alnum_lower(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        }
    }
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const json_detail::Utf8Step step = json_detail::utf8_step(text, pos);
        if (step.valid) {
            out.append(text.substr(pos, step.length));
        } else {
            out += json_detail::kReplacement;
        }
        // The step length applies to bad input too and sets how many bytes one replacement stands
        // for.
        pos += step.length;
    }
    return out;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    // A byte that starts no valid sequence counts as one scalar, so "a", FF, "b" gives 3.
    for (std::size_t pos = 0; pos < text.size(); ++count) next_scalar(text, pos);
    return count;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t len = valid_sequence_length(text, begin, &c);
        // Malformed bytes are not white space, so trimming stops at them and they stay in the
        // result.
        if (len == 0 || !is_unicode_white_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last sequence.
        std::size_t start = end - 1;
        // Goes back over at most three continuation bytes, the most a sequence can have, and not
        // past begin.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        char32_t c = 0;
        const std::size_t len = valid_sequence_length(text, start, &c);
        // The sequence must end exactly at end, or stray bytes would be cut off with it. For "x"
        // C2 A0, start goes from 2 to 1, the length 2 matches, and the no-break space is removed.
        if (len != end - start || !is_unicode_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Expects a Unicode scalar value: the size alone picks the length, and nothing is checked. 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    // Bytes outside A to Z compare as they are, so accented letters match only in the same case.
    return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

namespace {

// from_chars refuses a leading '+', which the number formats we read allow.
std::string_view strip_plus(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this, "+-5" would read as -5. The empty view makes the callers refuse the text.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return {};
    }
    return text;
}

template <class T>
std::optional<T> parse_integer(std::string_view text) {
    text = strip_plus(text);
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters ("12x") and values outside the range of T both give no result; nothing
    // is clamped.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Short plain decimals ("-123.45"), the bulk of every data file: at most 15 digits make an exact
// integer and their decimals an exact power of ten, so one division gives the correctly rounded
// value, the one from_chars gives. Anything else is left to the general road.
std::optional<double> plain_decimal(std::string_view text) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int kMaxDigits = 15;
    // The text must not be empty; parse_f64 tests that first.
    const bool negative = text.front() == '-';
    std::size_t i = negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Leading zeros count as digits too. The limit keeps the mantissa below 2^53 and
            // decimals within the table.
            if (++digits > kMaxDigits) return std::nullopt;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) ++decimals;
        } else if (c == '.' && !point && digits > 0) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // Forms such as ".5" and "5." are not refused for good here; they go on to from_chars.
    if (digits == 0 || (point && decimals == 0)) return std::nullopt;
    // "-123.45" arrives here as mantissa 12345 with 2 decimals, so 12345 / 100 gives 123.45 before
    // the sign. Multiplying by 0.01 instead would round twice.
    const double value = static_cast<double>(mantissa) / kPow10[decimals];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_f64(std::string_view text) {
    text = strip_plus(text);
    if (text.empty()) return std::nullopt;
    if (auto value = plain_decimal(text)) return value;
    // from_chars would accept "inf", "nan" and hex forms; data fields never hold them.
    for (char ch : text) {
        const bool allowed = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' ||
                             ch == 'e' || ch == 'E';
        if (!allowed) return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the range error, because from_chars sets ptr past the number in that case too,
    // and trailing text must still be refused.
    if (ptr != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Like IEEE parsing: too large reads as infinity, too small as zero.
        const bool negative = text.front() == '-';
        const std::size_t exp_at = text.find_first_of("eE");
        bool overflow = false;
        if (exp_at != std::string_view::npos) {
            // from_chars reports overflow and underflow with the same code, so the exponent's sign
            // decides: "1e999" becomes infinity, "1e-999" zero.
            overflow = exp_at + 1 < text.size() && text[exp_at + 1] != '-';
        } else {
            const std::string_view integer = text.substr(0, text.find('.'));
            // Without an exponent, a non-zero digit before the point means the number was too
            // large, not too small.
            overflow = integer.find_first_of("123456789") != std::string_view::npos;
        }
        const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    return parse_integer<std::int64_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '-') return std::nullopt;
    return parse_integer<std::uint64_t>(text);
}

std::string format_f64(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return "0";
    return std::string(buffer, ptr);
}

}  // namespace base
