/*
 * Passes a page's request on to the platform after checking it, and turns the answer into JSON or
 * a short error code. platform_api_request trims the path, has proxy_path_allowed judge it, and
 * only then reads the token, makes the client and checks the method. The path that was checked is
 * the very text appended to the base URL, so nothing may change it in between. No state is kept
 * between calls.
 */
#include "corvanth/platform_api_proxy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The entries ending in "/" are prefixes, the others must match whole, so "/auth/voice?x=1" is
// refused while "/api/x?y=1" passes.
bool in_allow_list(std::string_view path) {
    return path == "/auth/voice/token" || path == "/auth/voice" || path == "/auth/profiles" ||
           path.starts_with("/auth/profiles/") || path.starts_with("/api/");
}

// Every byte plain printable ASCII other than blank, "#" and "\", and every "%" an escape.
bool plain_characters(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte <= 0x20 || byte >= 0x7F || byte == '#' || byte == '\\') return false;
        // An escape cut off by the end is refused before its digits are read: in "/api/a%4" the
        // "%" is at 6 and 6 + 2 reaches the size 8.
        if (byte == '%' && (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2]))) return false;
    }
    return true;
}

// The part before the query: no encoded ".", "/" or "\", no empty or "." segment but the last.
bool plain_segments(std::string_view route) {
    // Lowered so that "%2E" and "%2e" are both found.
    const std::string lower = base::ascii_lower(route);
    for (const char* escape : {"%2e", "%2f", "%5c"}) {
        if (lower.find(escape) != std::string::npos) return false;
    }
    std::size_t start = 1;  // after the leading "/"
    // The bound includes the size itself, so a final "/" yields one last empty segment, which
    // passes. "/api//x" has its empty segment in the middle and is refused, and a "." is refused
    // even at the end.
    while (start <= route.size()) {
        const auto slash = route.find('/', start);
        const bool last = slash == std::string_view::npos;
        const auto segment = route.substr(start, last ? std::string_view::npos : slash - start);
        if (segment == "." || (segment.empty() && !last)) return false;
        if (last) break;
        start = slash + 1;
    }
    return true;
}

base::Json answer_of(const std::string& text) {
    if (base::trim_unicode(text).empty()) return base::Json::object();
    return answer_value(text);
}

std::optional<std::string> string_member(const base::Json& value, const char* name) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool proxy_path_allowed(std::string_view path) {
    // The allow-list runs first and guarantees the leading "/" that plain_segments skips. The ".."
    // test covers the query as well.
    if (!in_allow_list(path) || path.find("..") != std::string_view::npos) return false;
    if (!plain_characters(path)) return false;
    // Only the part before "?" is split, so a query value may hold an encoded slash.
    return plain_segments(path.substr(0, path.find('?')));
}

base::Result<base::Json> platform_api_request(const PlatformSite& site, const TokenSource& load_token,
                                              std::string_view method, std::string_view path,
                                              const std::optional<base::Json>& body) {
    const std::string_view trimmed = base::trim_unicode(path);
    if (!proxy_path_allowed(trimmed)) return base::fail("INVALID_PATH");
    // An empty TokenSource counts as signed out.
    const std::optional<std::string> token = load_token ? load_token() : std::nullopt;
    if (!token) return base::fail("LOGIN_REQUIRED");
    auto client = platform_http_client(site.proxy_timeout);
    if (!client) return base::fail(std::move(client.error()));
    const std::string verb = base::ascii_upper(base::trim_unicode(method));
    static constexpr std::array<std::string_view, 5> kMethods = {"GET", "PUT", "POST", "PATCH", "DELETE"};
    if (std::find(kMethods.begin(), kMethods.end(), verb) == kMethods.end()) return base::fail("INVALID_METHOD");

    base::http::Request request;
    request.method = verb;
    request.url = site.base_url + std::string(trimmed);
    request.headers = {{"Authorization", fmt::format("Bearer {}", *token)},
                       {std::string(kOverlayVersionHeader), std::string(kOverlayVersion)},
                       {"Accept", "application/json"}};
    const bool has_body = body.has_value() && !body->is_null();
    // A GET drops any body it was given, and a DELETE without one is sent bare. The other methods
    // always carry JSON, "{}" when there is no body.
    if (verb != "GET" && (verb != "DELETE" || has_body)) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = has_body ? base::to_compact_json(*body) : std::string("{}");
    }
    auto response = client->send(request);
    if (!response) return base::fail(std::move(response.error()));

    // Read before the status is looked at, because a failed answer carries its error code in the
    // same JSON.
    base::Json value = answer_of(decode_body_text(response->body));
    if (response->status >= 200 && response->status <= 299) return value;
    // An answer that is no object, or whose "error" is not a string, gives the general code.
    std::string error = string_member(value, "error").value_or("REQUEST_FAILED");
    if (trimmed.starts_with("/api/me/clans")) {
        // An "error" of "A" with a "detail" of "b" becomes "A|b"; without a detail string the code
        // stands alone.
        if (const auto detail = string_member(value, "detail")) error = fmt::format("{}|{}", error, *detail);
    }
    return base::fail(std::move(error));
}

}  // namespace thevorn_overlay_lib::corvanth
