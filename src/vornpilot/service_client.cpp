/*
 * Sends token-bearing requests to the tracking service and sorts each answer into JSON or a typed
 * ApiError. fetch_overlay_me builds on overlay_api_request and turns its JSON into a record. A
 * separate part reads configured site addresses: site_origin and player_id_from_domain both start
 * from parse_domain, so they accept and refuse the same addresses. Nothing is remembered between
 * calls, and the HTTP client belongs to the caller.
 */
#include "vornpilot/service_client.hpp"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "corvanth/json_value_reader.hpp"
#include "services/origins.hpp"
#include "vornpilot/body_text.hpp"
#include "vornpilot/web_url.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

// Has no failure for callers to handle: an error from the lookup becomes a warning and the default
// origin is returned.
std::string origin_in_force(services::Site site) {
    auto origin = services::site_origin(site);
    if (origin) return std::move(*origin);
    base::log::get("thevorn_overlay_lib::vornpilot")->warn("{}", origin.error());
    return std::string(services::site_info(site).default_origin);
}

struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;  // only when not the scheme's default
    std::string path;
};

// Trailing slashes go before parsing, so an address ending in "/p/42/" yields the path "/p/42".
// The path of a result is never empty; a bare host gives "/".
std::optional<UrlParts> parse_domain(std::string_view domain) {
    std::string text(domain);
    while (!text.empty() && text.back() == '/') text.pop_back();
    auto url = parse_web_url(text);
    if (!url || !url->host || url->host->empty()) return std::nullopt;
    UrlParts parts;
    parts.scheme = std::move(url->scheme);
    parts.host = std::move(*url->host);
    if (url->port) parts.port = std::to_string(*url->port);
    parts.path = url->path.empty() ? "/" : std::move(url->path);
    return parts;
}

}  // namespace

std::string service_origin() { return origin_in_force(services::Site::Tracking); }
std::string translate_origin() { return origin_in_force(services::Site::Translate); }

base::Result<base::http::Client> tracking_http_client() {
    base::http::ClientOptions options;
    options.user_agent = kTrackingUserAgent;
    options.timeout = std::chrono::seconds(30);
    options.max_body_bytes = kTrackingMaxBody;
    options.same_origin_redirects = true;
    return base::http::Client::create(std::move(options));
}

std::string ApiError::display() const {
    switch (kind) {
        case Kind::Unauthorized: return "unauthorized";
        case Kind::NotFound: return "not found";
        case Kind::Message: break;
    }
    return message;
}

// The number comes first, as in "404 Not Found"; a status without a known phrase still gets words
// after its number.
std::string status_words(int status) {
    const auto phrase = base::http::reason_phrase(status);
    return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// `path` is appended to `origin` unchanged, so it must bring its own leading slash. It also
// prefixes the error texts for a bad status or bad JSON.
ApiResult<base::Json> overlay_api_request(const base::http::Client& client, std::string_view origin,
                                          std::string_view method, std::string_view path, std::string_view token,
                                          const std::optional<base::Json>& body) {
    base::http::Request request;
    request.method = std::string(method);
    request.url = fmt::format("{}{}", origin, path);
    request.headers = {{"Authorization", fmt::format("Bearer {}", token)},
                       {"Accept", "application/json"},
                       {"X-Overlay-Version", "2"}};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = base::to_compact_json(*body);
    }
    auto response = client.send(request);
    if (!response) return std::unexpected(ApiError::text(std::move(response.error())));
    // The body is decoded before the status is looked at, so an undecodable body yields a text
    // error even with status 401 or 404.
    auto text = body_text(response->body, response->header("Content-Type"));
    if (!text) return std::unexpected(ApiError::text(std::move(text.error())));
    // 404 and 401 get kinds of their own ahead of the general range check, because callers branch
    // on them: the token sign-in accepts NotFound and gives up on Unauthorized.
    if (response->status == 404) return std::unexpected(ApiError::not_found());
    if (response->status == 401) return std::unexpected(ApiError::unauthorized());
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(ApiError::text(fmt::format("{} -> HTTP {}", path, status_words(response->status))));
    }
    auto value = corvanth::read_json_value(*text);
    if (!value) return std::unexpected(ApiError::text(fmt::format("{}: {}", path, value.error())));
    // A successful status can still carry a refusal in its body. Just the exact string
    // "unauthorized" under "error" counts; an object with another error text is returned to the
    // caller as an ordinary value.
    if (value->is_object()) {
        const auto error = value->find("error");
        if (error != value->end() && error->is_string() && error->get<std::string>() == "unauthorized") {
            return std::unexpected(ApiError::unauthorized());
        }
    }
    return std::move(*value);
}

ApiResult<OverlayMe> fetch_overlay_me(const base::http::Client& client, std::string_view origin,
                                      std::string_view token) {
    auto value = overlay_api_request(client, origin, "GET", "/api/overlay/me", token);
    if (!value) return std::unexpected(std::move(value.error()));
    auto me = read_overlay_me(*value);
    // An answer that is valid JSON but not a valid record becomes a text error, not Unauthorized
    // or NotFound.
    if (!me) return std::unexpected(ApiError::text(fmt::format("/api/overlay/me: {}", me.error())));
    return std::move(*me);
}

std::optional<std::string> site_origin(std::string_view domain) {
    auto parts = parse_domain(domain);
    if (!parts) return std::nullopt;
    std::string origin = fmt::format("{}://{}", parts->scheme, parts->host);
    if (parts->port) origin += ":" + *parts->port;
    return origin;
}

// The path takes precedence over the host. "/p/42/stats" splits into "p", "42", "stats" and gives
// "42". Otherwise "abc.host.tld" has two dots and gives "abc", while "host.tld" has one and gives
// none.
std::optional<std::string> player_id_from_domain(std::string_view domain) {
    auto parts = parse_domain(domain);
    if (!parts) return std::nullopt;
    std::vector<std::string_view> segments;
    std::string_view path = parts->path;
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto slash = path.find('/', at);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        // Drops the empty piece before the leading slash and the one after a final slash, but
        // keeps empty pieces in between so that later segments hold their positions: "/a//b" gives
        // "a", "", "b".
        if (end > at || (at != 0 && slash != std::string_view::npos)) segments.push_back(path.substr(at, end - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    if (segments.size() >= 2 && segments[0] == "p") return std::string(segments[1]);
    const std::string& host = parts->host;
    std::size_t dots = 0;
    for (char c : host) dots += c == '.' ? 1 : 0;
    if (dots < 2) return std::nullopt;
    const std::string label = host.substr(0, host.find('.'));
    // "www" is a common prefix of a site's own host, so it is not taken for a player.
    if (label == "www") return std::nullopt;
    return label;
}

}  // namespace thevorn_overlay_lib::vornpilot
