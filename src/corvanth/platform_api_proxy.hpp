#pragma once
// The pages' way to the platform endpoints that have no command of their own (voice, profiles,
// friends, clans): an allow-list of paths, the user's token, one request, the answer as JSON or
// a short error code the pages translate. Nothing is sent for a refused path or method or
// without a token. Blocking; runs on the blocking pool.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "corvanth/platform_requests.hpp"

namespace thevorn_overlay_lib::corvanth {

// Reads the stored platform token; none when signed out.
using TokenSource = std::function<std::optional<std::string>()>;

// Whether a path (already trimmed) may go through: "/auth/voice", "/auth/voice/token",
// "/auth/profiles", anything under "/auth/profiles/" or "/api/"; never with "..", control
// characters, blanks, "#", "\", bytes outside ASCII or a "%" without two hex digits, and, before
// the query, never with an encoded dot, slash or backslash or with an empty or "." segment
// (a final "/" is allowed), since the platform's router would decode or fold them into another
// path.
bool proxy_path_allowed(std::string_view path);

// `method` (GET, POST, PUT, PATCH or DELETE in any case, blanks around) to the platform base URL
// followed by the trimmed `path`. Errors, in the order checked: "INVALID_PATH", "LOGIN_REQUIRED",
// the client's text, "INVALID_METHOD"; then the transport's text, or for a status outside
// 200..299 the answer's "error" string or "REQUEST_FAILED" (under "/api/me/clans" with "|" and
// the answer's "detail" string when it has one). A 2xx answer comes back as its JSON value, an
// empty body as {}, a body that is not JSON as {"raw": text}. A null `body` counts as none.
base::Result<base::Json> platform_api_request(const PlatformSite& site, const TokenSource& load_token,
                                              std::string_view method, std::string_view path,
                                              const std::optional<base::Json>& body);

}  // namespace thevorn_overlay_lib::corvanth
