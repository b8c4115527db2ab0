#pragma once
// The community platform client the commands and the deep-link listener use: sign-in state,
// code exchange, sign-out and the pages' API proxy. The platform's other features are served
// apart (`PlatformFeatures`), once the application carries its state.
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "commands/community_commands.hpp"
#include "corvanth/platform_sign_in.hpp"
#include "shell/app.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::app {

class CommunityClient final : public commands::CommunityServices {
public:
    explicit CommunityClient(std::shared_ptr<corvanth::PlatformSignIn> sign_in);

    base::OrderedJson fetch_auth_state(bool force) override;
    base::Result<base::OrderedJson> exchange_login_code(std::string code) override;
    base::Status logout() override;
    base::OrderedJson signed_out_state() override;
    base::Result<base::Json> friends_api(std::string method, std::string path, std::optional<base::Json> body) override;

    corvanth::PlatformSignIn& sign_in() { return *sign_in_; }
    // The origin as the commands hand it out; handing out the sign-in address arms the
    // deep-link sign-in.
    commands::CommunityOrigin origin();

private:
    std::shared_ptr<corvanth::PlatformSignIn> sign_in_;
};

// The community platform origin in force, the same one the pages are handed; a refused
// override is logged and the built-in origin serves instead.
std::string community_base_url();

// The process-wide client of that origin over the user's key store (opened at its first use,
// off the main thread).
std::shared_ptr<CommunityClient> community_client();

// The body of the "deep-link://new-url" listener: each platform sign-in among the announced
// addresses shows the main window and completes on a thread of its own, announcing the new
// state with "auth://changed"; a failure is one warning line without the code or the address.
// Token links go to the player-tracking sign-in, which asks the user first.
void handle_deep_links(shell::App& app, const base::Json& payload, const std::shared_ptr<CommunityClient>& client,
                       const std::shared_ptr<store::PageEvents>& events);

}  // namespace thevorn_overlay_lib::app
