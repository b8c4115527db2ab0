#pragma once
// The platform's garage test and graveyard (signed in), and its public feature list and guide
// catalogue (no token sent). Answers come back as the platform's JSON; the pages read them.
// Spending actions are never retried. Blocking; never on the main thread.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "corvanth/platform_requests.hpp"

namespace thevorn_overlay_lib::corvanth {

// GET "/api/me/garage-test"; errors as platform_error_text with "garage request failed".
base::Result<base::Json> fetch_platform_garage(const PlatformSite& site, std::string_view token);

// "park" (the id dropped) or "restore" with an id of 1 to 64 ASCII letters, digits, "-" or "_";
// anything else is "unsupported garage action" and sends nothing.
base::Result<base::Json> garage_action(const PlatformSite& site, std::string_view token, std::string_view action,
                                       const std::optional<std::string>& id);

// GET "/api/me/graveyard" or its "/history". A body that is not JSON is "graveyard parse: {}"
// whatever the status.
base::Result<base::Json> fetch_graveyard(const PlatformSite& site, std::string_view token, bool history);

// "revive" or "delete" with {"graveId": id}; another action is "unsupported graveyard action".
base::Result<base::Json> graveyard_action(const PlatformSite& site, std::string_view token, std::string_view action,
                                          const std::string& grave_id);

// GET "/api/public/features".
base::Result<base::Json> fetch_features(const PlatformSite& site);

// GET of a public guide path: "pergaminos http {status}" for a failed status, the parser's text
// for a body that is not JSON.
base::Result<base::Json> fetch_pergaminos(const PlatformSite& site, std::string_view path);

// "/api/public/pergaminos/page?cat=…&locale=…[&section=…][&entry=…]"; an empty section or
// entry is left out.
std::string pergaminos_page_path(std::string_view cat, const std::optional<std::string>& section,
                                 const std::optional<std::string>& entry, std::string_view locale);
base::Result<base::Json> fetch_pergaminos_page(const PlatformSite& site, std::string_view cat,
                                               const std::optional<std::string>& section,
                                               const std::optional<std::string>& entry, std::string_view locale);

// application/x-www-form-urlencoded of one key or value: letters, digits, "*-._" stay, a blank
// becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

}  // namespace thevorn_overlay_lib::corvanth
