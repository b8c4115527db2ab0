/*
 * Maps the vornpilot commands onto two service interfaces: one for sign-in, session and polling,
 * the other for garage, live-map and viewer content. Handlers hold no state; they move their
 * arguments into one service call and return its result. Quick session controls run as Sync, while
 * work that may block is registered as Async or SyncNetwork.
 */
#include "commands/vornpilot_commands.hpp"

#include <utility>

#include "telemetry/counters.hpp"

namespace thevorn_overlay_lib::commands {

// The aliases decide which interface a command depends on, so the content commands and the session
// commands can be supplied by separate objects.
void register_vornpilot_commands(Registry& registry) {
    using Tracking = AppHandle<VornpilotServices>;
    using Content = AppHandle<VornpilotContentServices>;
    using UseContent = Use<VornpilotContentServices>;

    // Takes no settings from the page: applying means starting the poller, and nothing is reported
    // back.
    registry.add<Mode::Sync>("vornpilot_apply", [](Tracking app) { app->start_poller(); });
    registry.add<Mode::Sync>("vornpilot_cancel_login", [](Tracking app) { app->cancel_login(); });
    // Unlike the two commands above, this returns the service's status, so a failure to end the
    // session reaches the page.
    registry.add<Mode::Sync>("vornpilot_logout", [](Tracking app) { return app->end_session(); });
    // Reads the credential files, whose key may first have to come from the desktop's keyring:
    // answered from the blocking pool, never by the main thread waiting.
    registry.add<Mode::SyncNetwork>("vornpilot_state", [](Tracking app) { return app->session_state(); });

    registry.add<Mode::Async>("vornpilot_cdn_asset", keys("url"),
                              [](Content app, std::string url) { return app->cdn_asset(std::move(url)); });
    registry.add<Mode::Async>("vornpilot_garage", [](UseContent tracking) { return tracking->fetch_garage(); });
    registry.add<Mode::Async>("vornpilot_garage_park", [](UseContent tracking) { return tracking->garage_park(); });
    // Keys are matched to the parameters after the service by position. Both are strings, so
    // swapping them on one side only would still compile and send the name as the id.
    registry.add<Mode::Async>("vornpilot_garage_rename", keys("id", "name"),
                              [](UseContent tracking, std::string id, std::string name) {
                                  return tracking->garage_rename(std::move(id), std::move(name));
                              });
    registry.add<Mode::Async>("vornpilot_garage_restore", keys("id"),
                              [](UseContent tracking, std::string id) { return tracking->garage_restore(std::move(id)); });
    registry.add<Mode::Async>("vornpilot_garage_sell", keys("id"),
                              [](UseContent tracking, std::string id) { return tracking->garage_sell(std::move(id)); });
    registry.add<Mode::Async>("vornpilot_overlay_map", [](Content app) { return app->overlay_map(); });
    registry.add<Mode::Async>("vornpilot_set_cookie", keys("domain", "cookie"),
                              [](Tracking app, std::string domain, std::string cookie) {
                                  return app->set_cookie(std::move(domain), std::move(cookie));
                              });
    registry.add<Mode::Async>("vornpilot_set_token", keys("token"),
                              [](Tracking app, std::string token) { return app->set_token(std::move(token)); });
    // The two sign-ins count once their arguments are read, whether the window then opens or not.
    registry.add<Mode::Async>("vornpilot_login", keys("domain"), [](Tracking app, std::string domain) {
        // Both sign-in commands bump this same counter, so its total does not tell which of the
        // two was used.
        telemetry::bump_feature_counter("vornpilot_login");
        return app->open_login(std::move(domain));
    });
    registry.add<Mode::Async>("vornpilot_token_login", [](Tracking app) {
        telemetry::bump_feature_counter("vornpilot_login");
        return app->open_token_login();
    });
}

}  // namespace thevorn_overlay_lib::commands
