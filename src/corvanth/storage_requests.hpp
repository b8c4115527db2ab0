#pragma once
// The user's dinosaur storage and activity feed on the platform: reading the storage, acting on
// a slot, and one page of the feed. Blocking; never on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth/platform_requests.hpp"

namespace thevorn_overlay_lib::corvanth {

// GET "/api/me/storage" ("?sync=1" when forced). Errors: the transport's text, "storage HTTP
// {status}: {body}", "storage parse: {reader's text}".
base::Result<StoragePayload> fetch_storage(const PlatformSite& site, std::string_view token, bool force);

// Whether an action word may go into the action path: 1 to 64 ASCII letters, digits, "-" or "_".
// Anything else could walk the bearer token to another endpoint ("../../auth/desktop/logout").
bool storage_action_word_allowed(std::string_view action);

// POST "/api/me/storage/{action}" with {"mode"?, "slot"}. Never retried: the platform may have
// acted on a request whose answer was lost. Errors: "unsupported storage action" (nothing
// sent), the transport's text, the answer's "message" or "error" string, "storage action failed".
base::Result<base::Json> storage_action(const PlatformSite& site, std::string_view token, std::string_view action,
                                        const std::string& slot, const std::optional<std::string>& mode);

// GET "/api/me/feed?after={after}&since={since}": the answer's JSON of any type. Errors: the
// transport's text, "feed HTTP {status}", "feed parse: {reader's text}".
base::Result<base::Json> fetch_feed(const PlatformSite& site, std::string_view token, std::uint64_t after,
                                    std::uint64_t since);

}  // namespace thevorn_overlay_lib::corvanth
