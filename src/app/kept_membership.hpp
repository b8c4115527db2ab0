#pragma once
// The platform's access tests for callers that must not wait, the main thread among them:
// answered from the auth state the platform client keeps while the token file is the one last
// read, never by reading that file or asking the network; without a token file, no at once. A
// kept signed-in state past its 60 seconds still answers and starts a refresh of the kept state
// on a thread of its own, unless one runs; so does a token file that changed. Every
// "auth://changed" asks for one too, since a sign-in leaves nothing kept until the platform is
// asked again.
#include <atomic>
#include <memory>
#include <optional>

#include "app/community_client.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

class KeptMembership : public std::enable_shared_from_this<KeptMembership> {
public:
    explicit KeptMembership(std::shared_ptr<CommunityClient> client) : client_(std::move(client)) {}

    bool is_guild_member();
    bool is_on_corvanth_server();
    // Starts a background read of the auth state, which keeps its answer; asked while one runs,
    // that thread reads once more when it is done, so a sign-in during a read is never missed.
    void refresh();
    // The same, but nothing when a read already runs: at most one at a time for the ticks.
    void refresh_if_idle();

private:
    std::optional<corvanth::AuthState> kept();
    void start_refresh();

    std::shared_ptr<CommunityClient> client_;
    std::atomic<int> wanted_{0};
};

// Fills the application's `GuildMembership` with both tests over the client's kept state and
// refreshes that state at each "auth://changed".
void install_guild_membership(shell::App& app, const std::shared_ptr<CommunityClient>& client);

// What setup installs for the platform sign-in: the "deep-link://new-url" listener (one count
// line per delivery) over the process's platform client, and the guild membership above.
void install_platform_sign_in(shell::App& app);

}  // namespace thevorn_overlay_lib::app
