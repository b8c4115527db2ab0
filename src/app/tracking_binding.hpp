#pragma once
// The player-tracking client in the running application: made once per application over its
// state, page events and position road; its commands; the setup share (key warm-up, then the
// poller); and the token links that arrive as deep links.
#include <functional>
#include <memory>
#include <string>

#include "commands/vornpilot_commands.hpp"
#include "shell/app.hpp"
#include "vornpilot/sign_in_windows.hpp"
#include "vornpilot/tracking_client.hpp"
#include "vornpilot/tracking_content.hpp"

namespace thevorn_overlay_lib::app {

// The application's client, made and managed on first use; none before the state is managed.
std::shared_ptr<vornpilot::TrackingClient> tracking_client(shell::App& app);
// Its map layer, garage and viewer files, made with it.
std::shared_ptr<vornpilot::TrackingContent> tracking_content(shell::App& app);

// The application's sign-in windows over its client; none before the state is managed.
std::shared_ptr<vornpilot::SignInWindows> sign_in_windows(shell::App& app);

// The commands' side of the client: the text roads, the sign-in windows, state and sign-out.
class TrackingServices final : public commands::VornpilotServices {
public:
    TrackingServices(std::shared_ptr<vornpilot::TrackingClient> client,
                     std::shared_ptr<vornpilot::SignInWindows> sign_in)
        : client_(std::move(client)), sign_in_(std::move(sign_in)) {}

    base::Status set_cookie(std::string domain, std::string cookie) override;
    base::Status set_token(std::string token) override;
    base::Status open_login(std::string domain) override;
    base::Status open_token_login() override;
    void cancel_login() override;
    base::Status end_session() override;
    void start_poller() override;
    base::OrderedJson session_state() override;

private:
    std::shared_ptr<vornpilot::TrackingClient> client_;
    std::shared_ptr<vornpilot::SignInWindows> sign_in_;
};

// Setup: the tracking client re-sends its last update with the other state events; the user's
// protection key is loaded on a background thread (the Secret Service may take seconds), which
// then starts the poller the settings call for.
void start_tracking(shell::App& app);

// A token link from outside signs in only after the user says yes: any web page can fire such
// a link, and a stranger's token would sign the user in to the stranger's account. `done` runs
// once the link is dealt with (declined, or the sign-in ended), on any thread.
void handle_token_link(shell::App& app, std::string link, std::function<void()> done = {});

}  // namespace thevorn_overlay_lib::app
