/*
 * Parses absolute web addresses into normalised parts and splits form-encoded queries into pairs.
 * The parser trims the input, reads the scheme, cuts off fragment and query, then branches on the
 * kind of scheme to read the authority and path. Text that breaks a rule gives nullopt, with no
 * partial result. Hosts of the web's own schemes are decoded, lowercased and, when they end in a
 * number, rewritten as dotted IPv4; other schemes keep an opaque host.
 */
#include "vornpilot/web_url.hpp"

#include <algorithm>
#include <cstddef>

#include "base/text.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

// Plain range tests keep the scheme rules independent of the locale and work for negative char
// values, which std::isalpha does not accept.
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool slash(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Returns -1 for anything that is not a hex digit. The IPv4 reader uses it for all three radixes
// and compares the value with the radix itself.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Serves two purposes: a port equal to the default is left out of the result, and having a default
// marks a scheme as special.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "file" has no port but still follows the special rules, such as a backslash counting as a slash.
bool is_special(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

// The standard's percent-encode sets; each holds the C0 controls and everything past "~".
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path };

// "%" is in none of the sets, so escapes already present in the input pass through and are not
// encoded twice.
bool encoded(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    switch (set) {
        case EncodeSet::C0: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return query;
        case EncodeSet::SpecialQuery: return query || c == '\'';
        case EncodeSet::Path: return query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The unsigned cast keeps bytes above 0x7F positive; a negative value would index outside
        // kHex. The byte 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (!encoded(c, set)) {
            out += ch;
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so "%4" and "%zz" stay as written. Decoding is a
        // single pass: "%2541" gives "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Always returns at least one part, an empty one for empty text, so callers may use back()
// unchecked. The parts are views and must not outlive the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const auto end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

// One part of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // An empty part is refused, but "0x" alone reads as 0 because no digits remain after the
    // prefix. "010" is 8, and "08" fails since 8 is not an octal digit.
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        // Anything past 2^32 is refused later; stop growing well before the 64-bit limit.
        value = value > (std::uint64_t{1} << 40) ? value : value * radix + static_cast<unsigned>(digit);
    }
    return value;
}

// Decides whether a host must be an IPv4 address. Only the last label counts, after dropping one
// trailing dot, so "a.1" is sent to ipv4_host and refused there rather than kept as a name.
bool ends_in_a_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    }
    return false;
}

// Accepts one to four parts, where the last one fills all the bytes the others leave.
std::optional<std::string> ipv4_host(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // With two parts the last may take three bytes: "127.1" has the limit 2^24, and 1 + (127 <<
    // 24) is written as 127.0.0.1. With four parts the limit is 256.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Expects the opening bracket to have been checked by the caller. The address keeps its spelling
// apart from lower case: "[FE80::1]" becomes "[fe80::1]". Dots are allowed for an IPv4 tail.
std::optional<std::string> ipv6_host(std::string_view host) {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    const auto inner = host.substr(1, host.size() - 2);
    if (inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
    if (inner.find(':') == std::string_view::npos) return std::nullopt;
    return "[" + base::ascii_lower(inner) + "]";
}

std::optional<std::string> special_host(std::string_view text) {
    if (text.starts_with('[')) return ipv6_host(text);
    // Decoding comes before the checks, so an escaped separator such as "%2F" is refused like a
    // plain one, while "%41" ends up as "a". A "%" left after decoding is refused too.
    const std::string decoded = percent_decode(text);
    if (decoded.empty() || !base::is_valid_utf8(decoded)) return std::nullopt;
    std::string host;
    host.reserve(decoded.size());
    for (const char ch : decoded) {
        const auto c = static_cast<unsigned char>(ch);
        constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
        if (c <= 0x20 || c == 0x7F || forbidden.find(ch) != std::string_view::npos) return std::nullopt;
        host += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    // Tested on the decoded, lowercased text, so an escaped digit also leads to the IPv4 reading.
    if (ends_in_a_number(host)) return ipv4_host(host);
    return host;
}

std::optional<std::string> opaque_host(std::string_view text) {
    if (text.starts_with('[')) return ipv6_host(text);
    // The explicit length is needed because the list starts with a NUL, at which a plain C string
    // would end.
    constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    if (text.find_first_of(forbidden) != std::string_view::npos) return std::nullopt;
    return percent_encode(text, EncodeSet::C0);
}

// "user:pass@host:port": the host (required for the web's own schemes) and a port that is not
// the scheme's default.
bool read_authority(std::string_view authority, bool special, WebUrl& url) {
    // The last "@" ends the user part, so a user or password may itself contain one. That part is
    // skipped and not stored in the result.
    const auto at = authority.rfind('@');
    const auto host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (at != std::string_view::npos && host_port.empty()) return false;
    std::size_t colon = std::string_view::npos;
    bool bracket = false;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        if (host_port[i] == '[') bracket = true;
        if (host_port[i] == ']') bracket = false;
        // Colons inside brackets belong to an IPv6 address; in "[::1]:8080" only the one after the
        // bracket starts the port.
        if (host_port[i] == ':' && !bracket) {
            colon = i;
            break;
        }
    }
    const auto host_text = host_port.substr(0, colon);
    if (colon != std::string_view::npos) {
        if (host_text.empty()) return false;
        const auto port_text = host_port.substr(colon + 1);
        if (port_text.find_first_not_of("0123456789") != std::string_view::npos) return false;
        // A colon with nothing after it is accepted and means no port.
        if (!port_text.empty()) {
            std::uint32_t port = 0;
            for (const char c : port_text) {
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                // Checking after each digit stops the number long before it could overflow 32
                // bits, however long the text; leading zeros do no harm.
                if (port > 65535) return false;
            }
            // The scheme must be set before this call. Port 443 is dropped for "https" but kept
            // for "http", and a scheme without a default keeps every port.
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
        }
    }
    if (special) {
        if (host_text.empty()) return false;
        url.host = special_host(host_text);
    } else {
        // Outside the special schemes an empty host is valid and stored as an empty string, which
        // differs from the nullopt of a refused host.
        url.host = host_text.empty() ? std::optional<std::string>("") : opaque_host(host_text);
    }
    return url.host.has_value();
}

bool single_dot(std::string_view s) { return s == "." || base::ascii_lower(s) == "%2e"; }
bool double_dot(std::string_view s) {
    const std::string lower = base::ascii_lower(s);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A path that starts with a slash (or is empty), its dot segments resolved.
std::string serialise_path(std::string_view text, bool special) {
    if (text.empty()) return special ? "/" : "";
    std::vector<std::string> out;
    // Starts past the leading slash without testing it, so callers must pass a path that begins
    // with one.
    std::size_t at = 1;
    for (;;) {
        std::size_t end = at;
        while (end < text.size() && !slash(text[end], special)) ++end;
        const auto segment = text.substr(at, end - at);
        const bool last = end >= text.size();
        // Going up from the root stays at the root. A dot segment at the end leaves an empty
        // segment, which keeps the trailing slash: "/a/b/.." gives "/a/" and "/a/.." gives "/".
        if (double_dot(segment)) {
            if (!out.empty()) out.pop_back();
            if (last) out.emplace_back();
        } else if (single_dot(segment)) {
            if (last) out.emplace_back();
        } else {
            out.push_back(percent_encode(segment, EncodeSet::Path));
        }
        if (last) break;
        at = end + 1;
    }
    std::string path;
    for (const auto& segment : out) path += "/" + segment;
    return path.empty() ? "/" : path;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    // Tabs and line breaks are removed anywhere in the text, even inside the scheme, so an address
    // wrapped over several lines still parses.
    std::string text;
    text.reserve(input.size());
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    }
    if (text.empty() || !ascii_alpha(text[0])) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() && (ascii_alpha(text[colon]) || ascii_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.')) {
        ++colon;
    }
    // Relative text is refused: in "example/path" the scan stops at the slash. "localhost:8080"
    // does pass, with "localhost" read as the scheme.
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;

    WebUrl url;
    url.scheme = base::ascii_lower(std::string_view(text).substr(0, colon));
    const bool special = is_special(url.scheme);
    std::string_view rest = std::string_view(text).substr(colon + 1);
    // "?" and "#" end every part before them, so they split the text first.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    // Since the fragment is already gone, a "?" after the "#" stays in the fragment and does not
    // start a query.
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    if (url.scheme == "file") {
        url.host = "";
        // Two slashes introduce a host. With three, the host is empty and the third slash begins
        // the path.
        if (rest.size() >= 2 && slash(rest[0], true) && slash(rest[1], true)) {
            rest.remove_prefix(2);
            std::size_t end = 0;
            while (end < rest.size() && !slash(rest[end], true)) ++end;
            const auto host = rest.substr(0, end);
            if (!host.empty()) {
                url.host = special_host(host);
                if (!url.host) return std::nullopt;
                // The host is already lowercased here, so any spelling of "localhost" is treated
                // as no host.
                if (*url.host == "localhost") url.host = "";
            }
            rest = rest.substr(end);
        }
        // Adds the leading slash that serialise_path skips: a file path "a/b" becomes "/a/b" and
        // keeps its first letter.
        const std::string path = rest.empty() || slash(rest[0], true) ? std::string(rest) : "/" + std::string(rest);
        url.path = serialise_path(path, true);
    } else if (special) {
        // Any number of slashes, either way round, lead to the host.
        while (!rest.empty() && slash(rest.front(), true)) rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && !slash(rest[end], true)) ++end;
        if (!read_authority(rest.substr(0, end), true, url)) return std::nullopt;
        url.path = serialise_path(rest.substr(end), true);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Here only "/" ends the authority, since a backslash is no separator outside the special
        // schemes. Without a slash find returns npos, and min turns that into the full length.
        const auto end = std::min(rest.find('/'), rest.size());
        if (!read_authority(rest.substr(0, end), false, url)) return std::nullopt;
        url.path = serialise_path(rest.substr(end), false);
    } else if (rest.starts_with('/')) {
        url.path = serialise_path(rest, false);
    } else {
        url.path = percent_encode(rest, EncodeSet::C0);  // an opaque path, as in "vorn-overlay:?…"
    }
    return url;
}

// Expects the query without its "?", which would otherwise become part of the first name. Pairs
// keep their order, and repeated names are all kept.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto decode = [](std::string_view part) {
        std::string plus(part);
        // Plus signs become spaces before the escapes are decoded, so "%2B" still yields a real
        // plus.
        for (auto& c : plus) {
            if (c == '+') c = ' ';
        }
        // Invalid UTF-8 is replaced after decoding, because escapes can produce bytes that the raw
        // text did not show.
        return base::replace_invalid_utf8(percent_decode(plus));
    };
    for (const auto piece : split(query, '&')) {
        if (piece.empty()) continue;
        // Only the first "=" separates, so "t=a=b" gives the value "a=b". A piece without one
        // becomes a name with an empty value.
        const auto eq = piece.find('=');
        pairs.emplace_back(decode(piece.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    return pairs;
}

}  // namespace thevorn_overlay_lib::vornpilot
