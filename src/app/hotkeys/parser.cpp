/*
 * Turns text such as "Ctrl+Shift+F5" into modifier bits and one key code. The text is split at
 * each plus sign, and each trimmed, lower-cased piece is tried as a modifier word, a named key,
 * "vk" with two hex digits, a single character and a function key, in that order. Modifiers add
 * up, while a later key replaces an earlier one. Whether the result is usable is decided only
 * after the last piece.
 */
#include "app/hotkeys/parser.hpp"

#include <glib.h>

#include <array>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "platform/hotkeys.hpp"

namespace thevorn_overlay_lib::app {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kModifierWords{{
    {"ctrl", platform::MOD_CONTROL},
    {"control", platform::MOD_CONTROL},
    {"alt", platform::MOD_ALT},
    {"shift", platform::MOD_SHIFT},
    {"win", platform::MOD_WIN},
    {"meta", platform::MOD_WIN},
}};

// The plus sign separates pieces and cannot be written as itself, so that key needs its word
// "plus".
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 23> kNamedKeys{{
    {"up", 0x26},     {"down", 0x28},     {"left", 0x25},   {"right", 0x27},     {"home", 0x24},
    {"end", 0x23},    {"pageup", 0x21},   {"pagedown", 0x22}, {"insert", 0x2D},  {"delete", 0x2E},
    {"tab", 0x09},    {"space", 0x20},    {"enter", 0x0D},  {"return", 0x0D},    {"escape", 0x1B},
    {"backspace", 0x08}, {"plus", 0xBB},  {"minus", 0xBD},  {"mouse1", 0x01},    {"mouse2", 0x02},
    {"mouse3", 0x04}, {"mouse4", 0x05},   {"mouse5", 0x06},
}};

// Takes lower-case digits only, which is enough because pieces are lowered before they get here.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Full Unicode lower-case mapping; plain ASCII takes the short road. GLib's mapping trusts its
// input to be UTF-8 and reads past the end of a cut sequence, so broken text (never a key name
// nor a character) only has its ASCII letters lowered.
std::string lower(std::string_view piece) {
    bool ascii = true;
    for (unsigned char c : piece) ascii = ascii && c < 0x80;
    if (ascii || !base::is_valid_utf8(piece)) return base::ascii_lower(piece);
    // The length is passed because a string_view need not end in a null byte. GLib allocates the
    // result, so it is copied and then freed.
    gchar* mapped = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
    std::string out = mapped ? mapped : std::string(piece);
    g_free(mapped);
    return out;
}

// "f" followed by ASCII digits only: the function key number, or 0 when out of range.
std::optional<std::uint32_t> function_key(std::string_view piece) {
    if (piece.size() < 2 || piece[0] != 'f') return std::nullopt;
    std::uint64_t n = 0;
    for (char c : piece.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // The cap also keeps the next multiplication far below the 64-bit limit, so a long run of
        // digits cannot wrap round into 1 to 24.
        if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull + 1;  // too large for 32 bits: stays out of range
    }
    return n >= 1 && n <= 24 ? static_cast<std::uint32_t>(n) : 0u;
}

}  // namespace

std::optional<ParsedHotkey> parse_hotkey(std::string_view text) {
    const bool has_plus = text.find('+') != std::string_view::npos;
    std::uint32_t modifiers = 0;
    bool has_key = false;
    std::uint32_t key = 0;

    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('+', start);
        const std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string_view trimmed = base::trim_unicode(raw);
        // Empty pieces are skipped: "ctrl++a" reads as "ctrl+a", while "ctrl+" ends without a key
        // and is refused below.
        if (!trimmed.empty()) {
            const std::string piece = lower(trimmed);
            bool done = false;
            for (const auto& [word, bit] : kModifierWords) {
                if (piece == word) {
                    modifiers |= bit;
                    done = true;
                    break;
                }
            }
            if (!done) {
                for (const auto& [word, code] : kNamedKeys) {
                    if (piece == word) {
                        key = code;
                        has_key = true;
                        done = true;
                        break;
                    }
                }
            }
            if (!done && piece.size() == 4 && piece.starts_with("vk")) {
                const int high = hex_digit(piece[2]);
                const int low = hex_digit(piece[3]);
                if (high >= 0 && low >= 0) {
                    // "vk1b" gives 1 * 16 + 11 = 27. With bad digits, as in "vkzz", a key found
                    // earlier is dropped too, so "ctrl+a+vkzz" fails unless a later piece names a
                    // key.
                    key = static_cast<std::uint32_t>(high * 16 + low);
                    has_key = true;
                } else {
                    has_key = false;
                }
                done = true;
            }
            if (!done) {
                std::size_t pos = 0;
                const char32_t first = base::next_scalar(piece, pos);
                // The whole piece must be one code point, however many bytes it takes. Letters a
                // to z become 0x41 to 0x5A, and other characters keep their code point, so "5"
                // gives 0x35.
                if (pos == piece.size() && base::is_valid_utf8(piece)) {
                    key = first >= U'a' && first <= U'z' ? static_cast<std::uint32_t>(first - U'a' + 0x41)
                                                         : static_cast<std::uint32_t>(first);
                    has_key = true;
                    done = true;
                }
            }
            if (!done) {
                if (auto n = function_key(piece); n && *n != 0) {
                    // "f5" gives 0x70 + 5 - 1 = 0x74. A piece that fits nothing, such as "foo" or
                    // "f25", changes neither key nor modifiers, so "ctrl+a+foo" reads as "ctrl+a".
                    key = 0x70 + *n - 1;
                    has_key = true;
                }
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    if (!has_key) return std::nullopt;
    // A key may stand alone only in text without a plus sign: "f5" is accepted, "a+b" and "+f5"
    // are not.
    if (modifiers == 0 && has_plus) return std::nullopt;
    // Since MOD_NOREPEAT is in each result, callers must mask it out before testing for modifiers.
    return ParsedHotkey{modifiers | platform::MOD_NOREPEAT, key};
}

}  // namespace thevorn_overlay_lib::app
