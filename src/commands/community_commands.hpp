#pragma once
// The community platform as the commands reach it: the client's interface (implemented by the
// platform client) and the declaration of its commands.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/registry.hpp"

namespace thevorn_overlay_lib::commands {

// Records come back in their answer form (base::OrderedJson, keys in declared order); untyped
// JSON values as base::Json (keys sorted). An error text is handed to the page unchanged.
//
// The sign-in and the pages' API proxy: what the platform client serves.
class CommunityServices {
public:
    virtual ~CommunityServices() = default;
    // Each of these may wait for the network within its time limit; the commands run them on
    // the blocking pool.
    virtual base::OrderedJson fetch_auth_state(bool force) = 0;
    virtual base::Result<base::OrderedJson> exchange_login_code(std::string code) = 0;
    virtual base::Status logout() = 0;
    virtual base::Result<base::Json> friends_api(std::string method, std::string path,
                                                 std::optional<base::Json> body) = 0;
    // Quick, main thread.
    virtual base::OrderedJson signed_out_state() = 0;
};

// The platform's dinosaur, feed, chat, garage, graveyard, storage and scroll features. Kept
// apart from the sign-in so that, until a client serves them, their commands answer
// "not-implemented: {name}" and are listed as such.
class CommunityFeatures {
public:
    virtual ~CommunityFeatures() = default;
    // Quick, main thread.
    virtual base::Result<base::OrderedJson> platform_snapshot() = 0;
    virtual base::Result<base::OrderedJson> feed_history() = 0;
    virtual base::Status feed_send_test() = 0;
    // Blocking work, run on the pool.
    virtual base::Result<base::OrderedJson> corv_chat(std::string message, std::optional<std::string> page_context) = 0;
    virtual base::Result<base::Json> features() = 0;
    virtual base::Result<base::Json> garage() = 0;
    virtual base::Result<base::Json> garage_action(std::string action, std::optional<std::string> id) = 0;
    virtual base::Result<base::Json> graveyard(bool history) = 0;
    virtual base::Result<base::Json> graveyard_action(std::string action, std::string grave_id) = 0;
    virtual base::Result<base::OrderedJson> refresh_live() = 0;
    virtual base::Result<base::OrderedJson> refresh_storage(bool force) = 0;
    virtual base::Result<base::Json> storage_action(std::string action, std::string slot,
                                                    std::optional<std::string> mode) = 0;
    virtual base::Result<base::Json> pergaminos_catalog() = 0;
    virtual base::Result<base::Json> pergaminos_page(std::string cat, std::optional<std::string> section,
                                                     std::optional<std::string> entry,
                                                     std::optional<std::string> locale) = 0;
};

// Scheme and host of the community platform in force, no trailing slash.
struct CommunityOrigin {
    std::string base_url;
    // Told whenever the sign-in address is handed out, so the sign-in that comes back through
    // a deep link can be told from one nobody started here.
    std::function<void()> sign_in_started;
};

// The address where the browser sign-in to the platform starts.
std::string corvanth_login_url(std::string_view platform_base_url);

// corvanth_*, friends_api, feed_send_test, get_feed_history, pergaminos_*.
void register_community_commands(Registry& registry);

}  // namespace thevorn_overlay_lib::commands
