/*
 * Registers the commands of the community platform, each as a small lambda that forwards to a
 * service interface. A lambda's parameter types say which services it wants, and keys() names the
 * payload values that fill its other parameters, in the same order. The mode given to add decides
 * the thread: sign-in calls that may wait for the web have their bodies run on the pool, while the
 * sync ones must return quickly. Exchanging a login code and logging out also emit an event, so
 * that pages other than the caller can follow the sign-in state.
 */
#include "commands/community_commands.hpp"

#include <utility>

#include "store/page_events.hpp"

namespace thevorn_overlay_lib::commands {

// Appends a fixed path to the base address, which must come without a trailing slash or the result
// has two in a row. The return path in the query is percent-encoded, %2F being a slash, so it
// stays one query value.
std::string corvanth_login_url(std::string_view platform_base_url) {
    std::string url(platform_base_url);
    url += "/discord/login?next=%2Fauth%2Fdesktop%2Fdone";
    return url;
}

// Community reaches the sign-in interface and Features the separate feature interface, so a
// command must use the alias whose interface declares its method. Signed carries two services,
// which is why its bodies pick one with get<>, while the single-service handles use the arrow.
void register_community_commands(Registry& registry) {
    using Community = Use<CommunityServices>;
    using Features = Use<CommunityFeatures>;
    using Signed = AppHandle<CommunityServices, store::PageEvents>;

    registry.add<Mode::SyncNetwork>("corvanth_auth_state", keys("forceRefresh"),
                                    [](Community community, bool force) { return community->fetch_auth_state(force); });
    // The return type is spelled out because the error and the success path return different
    // types, which a lambda cannot deduce.
    registry.add<Mode::SyncNetwork>(
        "corvanth_exchange_code", keys("code"), [](std::string code, Signed app) -> Answer {
            auto state = app.get<CommunityServices>().exchange_login_code(std::move(code));
            // A failed exchange leaves before the event, so pages are not told of a change that
            // did not happen.
            if (!state) return base::fail(std::move(state.error()));
            // Must stay ahead of the return: the next line moves the state out, and the event
            // would then be built from a moved-from value.
            app.get<store::PageEvents>().emit("auth://changed", *state);
            return std::move(*state);
        });
    registry.add<Mode::SyncNetwork>("corvanth_logout", [](Signed app) -> base::Status {
        auto& community = app.get<CommunityServices>();
        // A failed logout is returned as it is and emits nothing; the signed-out state is
        // announced only after success.
        if (auto done = community.logout(); !done) return done;
        app.get<store::PageEvents>().emit("auth://changed", community.signed_out_state());
        return base::ok();
    });
    registry.add<Mode::Sync>("corvanth_login_url",
                             [](Use<CommunityOrigin> origin) {
                                 // The callback is optional, and calling an empty std::function
                                 // throws, hence the test. It runs before the address is returned,
                                 // so the start is noted before the page can open it.
                                 if (origin->sign_in_started) origin->sign_in_started();
                                 return corvanth_login_url(origin->base_url);
                             });
    registry.add<Mode::Sync>("corvanth_dino_state", [](Features community) { return community->platform_snapshot(); });
    registry.add<Mode::Sync>("get_feed_history", [](Features community) { return community->feed_history(); });
    registry.add<Mode::Sync>("feed_send_test",
                             [](AppHandle<CommunityFeatures> app) { return app->feed_send_test(); });

    // The arguments arrive by value and belong to the lambda, so they are moved on without copying
    // the text. A missing or null pageContext arrives as an empty optional.
    registry.add<Mode::Async>("corvanth_corv_chat", keys("message", "pageContext"),
                              [](Features community, std::string message, std::optional<std::string> context) {
                                  return community->corv_chat(std::move(message), std::move(context));
                              });
    registry.add<Mode::Async>("corvanth_features", [](Features community) { return community->features(); });
    registry.add<Mode::Async>("corvanth_garage", [](Features community) { return community->garage(); });
    registry.add<Mode::Async>("corvanth_garage_action", keys("action", "id"),
                              [](Features community, std::string action, std::optional<std::string> id) {
                                  return community->garage_action(std::move(action), std::move(id));
                              });
    registry.add<Mode::Async>("corvanth_graveyard", keys("history"),
                              [](Features community, bool history) { return community->graveyard(history); });
    registry.add<Mode::Async>("corvanth_graveyard_action", keys("action", "graveId"),
                              [](Features community, std::string action, std::string grave_id) {
                                  return community->graveyard_action(std::move(action), std::move(grave_id));
                              });
    registry.add<Mode::Async>("corvanth_refresh_live",
                              [](AppHandle<CommunityFeatures> app) { return app->refresh_live(); });
    registry.add<Mode::Async>("corvanth_refresh_storage", keys("force"),
                              [](AppHandle<CommunityFeatures> app, bool force) { return app->refresh_storage(force); });
    registry.add<Mode::Async>(
        "corvanth_storage_action", keys("action", "slot", "mode"),
        [](Features community, std::string action, std::string slot, std::optional<std::string> mode) {
            return community->storage_action(std::move(action), std::move(slot), std::move(mode));
        });
    // Goes through Community, not Features, because the sign-in interface also serves this proxy.
    // A null body counts as none, so a page cannot send a bare JSON null through it.
    registry.add<Mode::Async>(
        "friends_api", keys("method", "path", "body"),
        [](Community community, std::string method, std::string path, std::optional<base::Json> body) {
            return community->friends_api(std::move(method), std::move(path), std::move(body));
        });
    registry.add<Mode::Async>("pergaminos_catalog", [](Features community) { return community->pergaminos_catalog(); });
    // Only cat is required. The other three share one type, so swapping two of the keys would
    // still compile and send the values to the wrong parameters.
    registry.add<Mode::Async>("pergaminos_page", keys("cat", "section", "entry", "locale"),
                              [](Features community, std::string cat, std::optional<std::string> section,
                                 std::optional<std::string> entry, std::optional<std::string> locale) {
                                  return community->pergaminos_page(std::move(cat), std::move(section),
                                                                    std::move(entry), std::move(locale));
                              });
}

}  // namespace thevorn_overlay_lib::commands
