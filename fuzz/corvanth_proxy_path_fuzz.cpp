// The proxy's path check: never crashes, and every path it lets through holds to the rules
// checked here independently: an allowed prefix, plain printable ASCII, escapes well formed, and
// before the query nothing the platform's router would decode or fold into another path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "corvanth/platform_api_proxy.hpp"

namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool holds_rules(std::string_view path) {
    const bool listed = path == "/auth/voice" || path == "/auth/voice/token" || path == "/auth/profiles" ||
                        path.starts_with("/auth/profiles/") || path.starts_with("/api/");
    if (!listed || path.find("..") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c <= ' ' || c > '~' || c == '#' || c == '\\') return false;
        if (c == '%' && !(i + 2 < path.size() && hex(path[i + 1]) && hex(path[i + 2]))) return false;
    }
    const std::string route = base::ascii_lower(path.substr(0, path.find('?')));
    for (const char* bad : {"%2e", "%2f", "%5c", "//", "/./"}) {
        if (route.find(bad) != std::string::npos) return false;
    }
    return !route.ends_with("/.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    if (thevorn_overlay_lib::corvanth::proxy_path_allowed(path) && !holds_rules(path)) std::abort();
    return 0;
}
