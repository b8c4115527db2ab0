#pragma once
// The request layer of the player-tracking service: its HTTP client, the overlay API with the
// bearer token, the player record, and what the configured site address says (origin, player).
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "vornpilot/overlay_me.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kTrackingUserAgent = "thevorn-overlay/2.0 (your-dino panel reader; personal use)";
// Answers past this are refused: no page or record of the service comes near it.
inline constexpr std::size_t kTrackingMaxBody = std::size_t{4} * 1024 * 1024;

// SERVICE_ORIGIN: the service's origin in force (THEVORN_TRACKING_URL, else the built-in one;
// a refused override is logged and the built-in one serves).
std::string service_origin();
// The translation API's origin in force (THEVORN_TRANSLATE_URL, else MyMemory).
std::string translate_origin();

// A client for one thread: our user agent, 30 s per request, answers capped at 4 MiB, and
// redirects followed only within the request's own origin, so neither the token nor a cookie
// ever reaches another host.
base::Result<base::http::Client> tracking_http_client();

struct ApiError {
    enum class Kind { Unauthorized, NotFound, Message };
    Kind kind = Kind::Message;
    std::string message;

    static ApiError unauthorized() { return {Kind::Unauthorized, {}}; }
    static ApiError not_found() { return {Kind::NotFound, {}}; }
    static ApiError text(std::string message) { return {Kind::Message, std::move(message)}; }
    // "unauthorized", "not found", or the carried text.
    std::string display() const;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// `origin` + `path` with the token; the answer's JSON or how it failed (401 and an answer
// saying "unauthorized" are Unauthorized, 404 NotFound, every other failure a text).
ApiResult<base::Json> overlay_api_request(const base::http::Client& client, std::string_view origin,
                                          std::string_view method, std::string_view path, std::string_view token,
                                          const std::optional<base::Json>& body = std::nullopt);

ApiResult<OverlayMe> fetch_overlay_me(const base::http::Client& client, std::string_view origin,
                                      std::string_view token);

// "https://host[:port]" of a configured site address; none when it is not an absolute URL
// with a host.
std::optional<std::string> site_origin(std::string_view domain);
// The player id a site address names: "/p/{id}/..." or the first label of "{id}.host.tld".
std::optional<std::string> player_id_from_domain(std::string_view domain);

// "{path} -> HTTP 403 Forbidden" / "GET /me -> HTTP 401 Unauthorized" status words.
std::string status_words(int status);

}  // namespace thevorn_overlay_lib::vornpilot
