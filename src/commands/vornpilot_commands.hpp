#pragma once
// The player-tracking service as the commands reach it: the client's interfaces (implemented by
// the tracking client) and the declaration of its commands.
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/registry.hpp"

namespace thevorn_overlay_lib::commands {

// Sign-in, state and polling of the player-tracking service.
class VornpilotServices {
public:
    virtual ~VornpilotServices() = default;
    // Blocking work, run on the pool.
    virtual base::Status set_cookie(std::string domain, std::string cookie) = 0;
    virtual base::Status set_token(std::string token) = 0;
    // Quick: open a sign-in window and start a watcher, then return.
    virtual base::Status open_login(std::string domain) = 0;
    virtual base::Status open_token_login() = 0;
    // Main thread.
    virtual void cancel_login() = 0;
    virtual base::Status end_session() = 0;
    virtual void start_poller() = 0;
    virtual base::OrderedJson session_state() = 0;
};

// What the service shows besides the player: its live-map layer, the garage and the
// skin-viewer files. Blocking work, run on the pool.
class VornpilotContentServices {
public:
    virtual ~VornpilotContentServices() = default;
    virtual base::Result<std::string> cdn_asset(std::string url) = 0;
    virtual base::Result<base::OrderedJson> fetch_garage() = 0;
    virtual base::Result<base::Json> garage_park() = 0;
    virtual base::Result<base::Json> garage_rename(std::string id, std::string name) = 0;
    virtual base::Result<base::Json> garage_restore(std::string id) = 0;
    virtual base::Result<base::Json> garage_sell(std::string id) = 0;
    virtual base::Result<base::OrderedJson> overlay_map() = 0;
};

// vornpilot_*.
void register_vornpilot_commands(Registry& registry);

}  // namespace thevorn_overlay_lib::commands
