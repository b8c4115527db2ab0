#pragma once
// Requests to the community platform as the signed-in user: one client setup (time limit,
// answers capped at 16 MiB, redirects only within the platform's origin), GET and JSON POST with
// the bearer token and the version header, and the reading of an answer into a JSON value or
// an error text. Blocking; never on the main thread. The token never reaches a log or an error.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::string_view kOverlayVersionHeader = "X-Overlay-Version";
inline constexpr std::string_view kOverlayVersion = "0.2.114";
inline constexpr std::size_t kPlatformBodyCap = std::size_t{16} * 1024 * 1024;
inline constexpr std::chrono::milliseconds kPlatformRequestTimeout = std::chrono::seconds(15);
inline constexpr std::chrono::milliseconds kPlatformProxyTimeout = std::chrono::seconds(20);
inline constexpr std::chrono::milliseconds kPublicChatTimeout = std::chrono::seconds(90);

// Where the platform is and how long its requests may take.
struct PlatformSite {
    // PLATFORM_BASE_URL: scheme and host, no path, no trailing slash; request paths are
    // appended to it as they are.
    std::string base_url;
    std::chrono::milliseconds request_timeout = kPlatformRequestTimeout;
    std::chrono::milliseconds proxy_timeout = kPlatformProxyTimeout;
    // The signed-out assistant answers slowly: its whole stream may take this long.
    std::chrono::milliseconds public_chat_timeout = kPublicChatTimeout;
};

// A fresh client for one platform request.
base::Result<base::http::Client> platform_http_client(std::chrono::milliseconds timeout = kPlatformRequestTimeout,
                                                      bool follow_redirects = true);

// GET base URL + path with "Authorization: Bearer {token}" and the version header. Any status
// is an answer; only a failure to build the client or to send is an error (the client's text).
base::Result<base::http::Response> platform_get(const PlatformSite& site, std::string_view path,
                                                std::string_view token);

// POST base URL + path with the compact JSON of `body` (keys sorted), the token, Content-Type
// "application/json" and the version header.
base::Result<base::http::Response> platform_post_json(const PlatformSite& site, std::string_view path,
                                                      std::string_view token, const base::Json& body);
// The same for an action that spends (storage, garage, graveyard): sent once, no redirect
// followed, so the platform can never be asked to act twice for one press; a redirect answer
// fails with "redirect refused (" and its status ")".
base::Result<base::http::Response> platform_post_action(const PlatformSite& site, std::string_view path,
                                                        std::string_view token, const base::Json& body);

// The body as text: UTF-8 with bytes that are not valid replaced by U+FFFD, a leading byte-order
// mark dropped.
std::string decode_body_text(std::string_view body);

// A 2xx answer as its JSON value (a body that is not JSON as {"raw": text}); any other status
// as its "message" string, else its "error" string, else `default_text` (a "message" that is
// not a string gives `default_text`).
base::Result<base::Json> platform_error_text(const base::http::Response& response, std::string_view default_text);

// The JSON value of an answer body, or {"raw": text} when it is not one JSON document.
base::Json answer_value(const std::string& text);

}  // namespace thevorn_overlay_lib::corvanth
