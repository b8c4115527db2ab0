#include "app/kept_membership.hpp"

#include <utility>

#include "app/clipboard_poller.hpp"
#include "app/events.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace thevorn_overlay_lib::app {

std::optional<corvanth::AuthState> KeptMembership::kept() {
    auto& auth = client_->sign_in().auth();
    // Without a stored token nobody is signed in, whatever was kept: at once, and without
    // reading the file or asking the key store. A token file that changed since it was last
    // read counts as none until a read in the background has looked at it.
    const auto token = auth.tokens().token_known();
    if (!token) refresh_if_idle();
    if (token != true) return std::nullopt;
    auto held = auth.kept_state();
    if (!held) return std::nullopt;
    // Only a signed-in answer can go out of date on its own; any other changes with a sign-in,
    // which announces itself.
    if (!held->fresh && held->state.logged_in) refresh_if_idle();
    return std::move(held->state);
}

bool KeptMembership::is_guild_member() {
    const auto state = kept();
    return state && state->logged_in && state->guild_member;
}

bool KeptMembership::is_on_corvanth_server() {
    const auto state = kept();
    return state && state->on_corvanth_server;
}

void KeptMembership::refresh_if_idle() {
    int idle = 0;
    if (!wanted_.compare_exchange_strong(idle, 1)) return;
    start_refresh();
}

void KeptMembership::refresh() {
    if (wanted_.fetch_add(1) != 0) return;
    start_refresh();
}

void KeptMembership::start_refresh() {
    auto self = shared_from_this();
    const bool started = base::spawn_background("auth-refresh", [self] {
        int seen = 0;
        do {
            seen = self->wanted_.load();
            [[maybe_unused]] auto state = self->client_->sign_in().auth().fetch_auth_state(false);
        } while (self->wanted_.fetch_sub(seen) != seen);
    });
    if (!started) {
        wanted_.store(0);
        base::log::get("thevorn_overlay_lib")->warn("auth state refresh not started");
    }
}

void install_guild_membership(shell::App& app, const std::shared_ptr<CommunityClient>& client) {
    auto membership = app.state<GuildMembership>();
    if (!membership) {
        membership = std::make_shared<GuildMembership>();
        app.manage(membership);
    }
    auto kept = std::make_shared<KeptMembership>(client);
    membership->set([kept] { return kept->is_guild_member(); }, [kept] { return kept->is_on_corvanth_server(); });
    app.listen("auth://changed", [kept](const base::Json&) { kept->refresh(); });
}

void install_platform_sign_in(shell::App& app) {
    app.listen("deep-link://new-url", [&app](const base::Json& urls) {
        base::log::get("thevorn_overlay_lib")->info("deep link received ({} url(s))", urls.is_array() ? urls.size() : 0);
        handle_deep_links(app, urls, community_client(), events::page_events(app));
    });
    install_guild_membership(app, community_client());
}

}  // namespace thevorn_overlay_lib::app
