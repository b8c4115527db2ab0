#pragma once
// Absolute URLs read the way browsers read them (the WHATWG URL standard), for the addresses the
// tracking service's sign-in meets: a callback without "//" ("vorn-overlay:?token=…"), blanks
// and line breaks inside a pasted link, a host in capitals, a backslash for a slash. Covers the
// standard's parsing without a base URL; hosts outside ASCII are kept as written instead of
// going through IDNA.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace thevorn_overlay_lib::vornpilot {

struct WebUrl {
    std::string scheme;                 // lower case
    std::optional<std::string> host;    // serialised: lower case for the web's own schemes
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::string path;                   // serialised: "/a/b", or the opaque path of "x:y"
    std::optional<std::string> query;   // percent-encoded, without "?"
    std::optional<std::string> fragment;
};

// None when the text is not an absolute URL.
std::optional<WebUrl> parse_web_url(std::string_view input);

// The name/value pairs of an application/x-www-form-urlencoded text, in order: "+" read as a
// blank, percent escapes decoded, bytes that are not UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace thevorn_overlay_lib::vornpilot
