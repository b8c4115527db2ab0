/*
 * Connects the overlay's pages to the platform: one PlatformLive per application holds the site,
 * token access, settings and event outlets, and the feature calls go through it. Calls that need a
 * sign-in load the token each time and fail early without one; the feature list and the pergaminos
 * go without. The live dino watcher and the feed poller run on background threads of their own
 * over that same PlatformLive, so they share its state with the page calls.
 */
#include "app/platform_features.hpp"

#include <utility>

#include "app/community_client.hpp"
#include "app/events.hpp"
#include "app/game_window.hpp"
#include "app/position_pipeline.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "corvanth/corv_chat.hpp"
#include "corvanth/garage_requests.hpp"
#include "corvanth/live_dino.hpp"
#include "corvanth/storage_requests.hpp"
#include "corvanth_live/feed_poller.hpp"
#include "corvanth_live/live_dino_watcher.hpp"
#include "state/app_state.hpp"
#include "store/data_dirs.hpp"

namespace thevorn_overlay_lib::app {
namespace {

constexpr const char* kNotLoggedIn = "not logged in";
constexpr const char* kNotLoggedInOrFailed = "not logged in or fetch failed";

// Managed state is looked up by type, so the shared pointer gets a type of its own to be found
// under.
struct PlatformLiveSlot {
    std::shared_ptr<corvanth_live::PlatformLive> live;
};

// Running means that a window of the game's process can be found; without a window system the game
// counts as not running.
bool game_running() {
    auto windows = desktop_window_system();
    return windows && find_process_window(*windows, GAME_EXE).has_value();
}

}  // namespace

std::shared_ptr<corvanth_live::PlatformLive> platform_live(shell::App& app) {
    // Later callers get the object made by the first. Null means the application state is not
    // managed yet, and nothing is stored then, so a later call can still succeed.
    if (auto slot = app.state<PlatformLiveSlot>()) return slot->live;
    auto state = app.state<state::AppState>();
    if (!state) return nullptr;
    auto community = community_client();
    // A plain pointer into what `community` holds, which is why the closures below capture the two
    // together.
    auto* auth = &community->sign_in().auth();
    corvanth_live::PlatformLiveEnv env;
    env.site = auth->site();
    env.load_token = [community, auth] { return auth->tokens().load_with_generation(); };
    env.token_generation = [community, auth] { return auth->tokens().generation(); };
    env.settings = [state] {
        // Settings are read under the tree's lock at each call, so a change shows without
        // rebuilding the object; before they exist the defaults apply.
        if (!state->settings) return corvanth::LiveSettings{};
        return state->settings->tree.with([](const base::Json& tree) { return corvanth::read_live_settings(tree); });
    };
    env.events = events::page_events(app);
    // Weak because the application manages the slot, which owns this closure through PlatformLive:
    // a strong pointer would form a cycle and keep the application from ever being released.
    std::weak_ptr<shell::App> weak = app.shared_from_this();
    env.move_to = [weak](double x, double y, double z, std::optional<double> heading) {
        if (auto running = weak.lock()) update_position(*running, x, y, z, heading);
    };
    auto slot = std::make_shared<PlatformLiveSlot>();
    slot->live = std::make_shared<corvanth_live::PlatformLive>(std::move(env));
    app.manage(slot);
    return slot->live;
}

base::Result<base::OrderedJson> PlatformFeatures::platform_snapshot() { return live_->platform_snapshot().serialize(); }

base::Result<base::OrderedJson> PlatformFeatures::feed_history() {
    base::OrderedJson list = base::OrderedJson::array();
    // Going through text turns a notice into the ordered JSON type that the list holds.
    for (const auto& notice : live_->feed_history()) list.push_back(base::OrderedJson::parse(notice.dump()));
    return list;
}

base::Status PlatformFeatures::feed_send_test() {
    live_->feed_send_test();
    return base::ok();
}

base::Result<base::OrderedJson> PlatformFeatures::corv_chat(std::string message, std::optional<std::string> page_context) {
    auto live = live_;
    // Chat gets a way to fetch the token instead of the token itself. Being signed out yields
    // nullopt here, so unlike the garage calls it is corv_chat that decides what to answer.
    const corvanth::TokenSource token = [live]() -> std::optional<std::string> {
        if (auto loaded = live->token()) return loaded->token;
        return std::nullopt;
    };
    // A page that names no context is reported as "overlay".
    auto reply = corvanth::corv_chat(live_->env().site, token, message, page_context.value_or("overlay"));
    if (!reply) return base::fail(std::move(reply.error()));
    return corvanth::write_corv_chat_reply(*reply);
}

base::Result<base::Json> PlatformFeatures::features() { return corvanth::fetch_features(live_->env().site); }

base::Result<base::Json> PlatformFeatures::garage() {
    // Loaded per call, so signing in or out takes effect on the next one; without a token the call
    // fails here, before the garage request is made.
    auto token = live_->token();
    if (!token) return base::fail(kNotLoggedIn);
    return corvanth::fetch_platform_garage(live_->env().site, token->token);
}

base::Result<base::Json> PlatformFeatures::garage_action(std::string action, std::optional<std::string> id) {
    auto token = live_->token();
    if (!token) return base::fail(kNotLoggedIn);
    return corvanth::garage_action(live_->env().site, token->token, action, id);
}

base::Result<base::Json> PlatformFeatures::graveyard(bool history) {
    auto token = live_->token();
    if (!token) return base::fail(kNotLoggedIn);
    return corvanth::fetch_graveyard(live_->env().site, token->token, history);
}

base::Result<base::Json> PlatformFeatures::graveyard_action(std::string action, std::string grave_id) {
    auto token = live_->token();
    if (!token) return base::fail(kNotLoggedIn);
    return corvanth::graveyard_action(live_->env().site, token->token, action, grave_id);
}

base::Result<base::OrderedJson> PlatformFeatures::refresh_live() {
    auto payload = live_->refresh_live_dino(corvanth_live::live_fetch_full());
    // An empty payload does not say whether the sign-in or the fetch was the cause, so the message
    // names both; refresh_storage does the same.
    if (!payload) return base::fail(kNotLoggedInOrFailed);
    return corvanth::to_json(*payload);
}

base::Result<base::OrderedJson> PlatformFeatures::refresh_storage(bool force) {
    auto payload = live_->sync_storage(force);
    if (!payload) return base::fail(kNotLoggedInOrFailed);
    return corvanth::to_json(*payload);
}

base::Result<base::Json> PlatformFeatures::storage_action(std::string action, std::string slot,
                                                          std::optional<std::string> mode) {
    auto token = live_->token();
    if (!token) return base::fail(kNotLoggedIn);
    return corvanth::storage_action(live_->env().site, token->token, action, slot, mode);
}

base::Result<base::Json> PlatformFeatures::pergaminos_catalog() {
    return corvanth::fetch_pergaminos(live_->env().site, "/api/public/pergaminos");
}

base::Result<base::Json> PlatformFeatures::pergaminos_page(std::string cat, std::optional<std::string> section,
                                                           std::optional<std::string> entry,
                                                           std::optional<std::string> locale) {
    // Without a locale the page is asked for in "es"; section and entry are passed on even when
    // unset.
    return corvanth::fetch_pergaminos_page(live_->env().site, cat, section, entry, locale.value_or("es"));
}

base::Status start_live_dino_watcher(shell::App& app) {
    auto live = platform_live(app);
    // Missing application state is not an error: the caller gets ok and no watcher runs.
    // start_feed_poller treats it the same way.
    if (!live) return base::ok();
    auto community = community_client();
    corvanth_live::WatcherEnv watcher_env;
    watcher_env.live = live;
    watcher_env.fetch_auth_state = [community] { return community->sign_in().auth().fetch_auth_state(true); };
    watcher_env.game_running = game_running;
    auto watcher = std::make_shared<corvanth_live::LiveDinoWatcher>(std::move(watcher_env));
    // The closure shares ownership of the watcher, which therefore outlives this function while
    // run() is going.
    if (!base::spawn_background("live_dino_watcher", [watcher] { watcher->run(); })) {
        return base::fail("live_dino_watcher: the thread could not start");
    }
    return base::ok();
}

base::Status start_feed_poller(shell::App& app) {
    auto live = platform_live(app);
    if (!live) return base::ok();
    corvanth_live::FeedPollerEnv feed_env;
    feed_env.live = live;
    feed_env.state_file = store::roaming_data_dir() / corvanth_live::kFeedStateFile;
    feed_env.game_running = game_running;
    std::weak_ptr<shell::App> weak = app.shared_from_this();
    // The poller's thread holds the application weakly, and one that is gone counts as having no
    // main window.
    feed_env.main_window_exists = [weak] {
        auto running = weak.lock();
        return running && running->window("main") != nullptr;
    };
    // The poller is built on its own thread from the environment moved into the closure; mutable
    // allows that move, which leaves the environment spent, so the closure is good for one run.
    if (!base::spawn_background("feed_poller", [feed_env = std::move(feed_env)]() mutable {
            corvanth_live::FeedPoller(std::move(feed_env)).run();
        })) {
        return base::fail("feed_poller: the thread could not start");
    }
    return base::ok();
}

}  // namespace thevorn_overlay_lib::app
