/*
 * Decodes UTF-8 one sequence at a time and prints finite doubles as decimal text. The scan for
 * malformed input steps over ASCII itself and hands other bytes to the single-step decoder, moving
 * on by the length it reports. Number printing takes its digits from std::to_chars, splits them
 * into a digit string and a decimal exponent, and chooses the layout from those two alone. No
 * state is kept between calls.
 */
#include "json_detail.hpp"

#include <charconv>
#include <cstdint>

namespace base::json_detail {

// The lead byte is read without a bounds check, so pos must be below s.size(). The reported length
// is at least 1 even on failure, so callers that advance by it always make progress.
Utf8Step utf8_step(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned lead = byte(pos);
    if (lead < 0x80) return {1, true};
    std::size_t need = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        // A second byte below 0xA0 would be an overlong form: E0 80 80 would spell U+0000 in three
        // bytes.
        lo = 0xA0;
    } else if (lead == 0xED) {
        need = 2;
        // ED A0 80 would be U+D800, the first surrogate, so the second byte must stop at 0x9F.
        hi = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        need = 2;
    } else if (lead == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (lead == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // Input that ends early reports the bytes that did fit: a string ending in E2 82 gives
        // length 2, invalid.
        if (pos + i >= s.size()) return {i, false};
        const unsigned c = byte(pos + i);
        if (c < lo || c > hi) return {i, false};
        // Only the second byte has a lead-specific range; later ones take the full 0x80..0xBF.
        lo = 0x80;
        hi = 0xBF;
    }
    return {need + 1, true};
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = utf8_step(s, pos);
        if (!step.valid) return pos;
        pos += step.length;
    }
    return std::string_view::npos;
}

// Shortest round-trip digits laid out the way our stored files have always shown them: plain
// decimal with a fraction for magnitudes 1e-5 .. 1e16 ("810.0", "0.85", "0.00001"), else
// exponent form ("1e300", "1.5e-7", "5e-324"). Finite values only.
void append_finite_double(std::string& out, double value) {
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    std::string_view exp_text = sci.substr(e + 1);
    bool exp_negative = false;
    // std::from_chars rejects a leading '+', so the sign is taken off and applied by hand.
    if (!exp_text.empty() && (exp_text.front() == '+' || exp_text.front() == '-')) {
        exp_negative = exp_text.front() == '-';
        exp_text.remove_prefix(1);
    }
    int exp10 = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    if (exp_negative) exp10 = -exp10;

    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= |value| < 10^kk
    // Count of zeros to add before the point. 810 arrives as "8.1e+02": digits "81", kk 3, k 1,
    // giving "81" + "0" + ".0". For 12.5, k is -1 and the point falls inside the digits.
    const int k = kk - length;
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00001 has kk -4, so four zeros follow the point; 0.000001 has kk -5 and falls through
        // to "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
}

}  // namespace base::json_detail
