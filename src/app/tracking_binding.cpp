/*
 * Builds the tracking client once per application and ties it to the settings, page events,
 * position updates and credential storage. The private slot holds the client with its content, key
 * store and sign-in windows; the first accessor called builds all of them, and later calls get the
 * same ones. Before AppState is managed the accessors answer null and store nothing, so a later
 * call can still succeed. At start a background thread looks up the user key and then starts the
 * poller, while token links go through a question to the user before any login.
 */
#include "app/tracking_binding.hpp"

#include <utility>

#include "app/events.hpp"
#include "app/login_window_host.hpp"
#include "app/position_pipeline.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "platform/user_data.hpp"
#include "state/app_state.hpp"
#include "store/data_dirs.hpp"
#include "store/settings_view.hpp"
#include "vornpilot/credential_files.hpp"
#include "vornpilot/quest_translation.hpp"
#include "vornpilot/service_client.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// Held in the application's managed state so each application has its own client.
struct TrackingSlot {
    std::shared_ptr<vornpilot::TrackingClient> client;
    std::shared_ptr<vornpilot::TrackingContent> content;
    // The credential files use this same store, so a key found by the warm-up in start_tracking is
    // there for them as well.
    std::shared_ptr<platform::UserDataKeyStore> keys;
    std::shared_ptr<vornpilot::SignInWindows> sign_in;
};

// The cached store receives a function that opens the real one, not an opened store.
std::shared_ptr<platform::UserDataKeyStore> user_keys() {
    return std::make_shared<vornpilot::CachedKeyStore>(
        [] {
            platform::UserDataKeyStoreOptions options;
            options.product = "thevorn-overlay";
            return platform::open_user_data_key_store(store::local_data_dir(), options);
        },
        vornpilot::may_wait_for_user_key);
}

// Answers the managed slot, or builds and manages a new one. Null means AppState is not there yet.
std::shared_ptr<TrackingSlot> tracking_slot(shell::App& app) {
    if (auto slot = app.state<TrackingSlot>()) return slot;
    auto state = app.state<state::AppState>();
    if (!state) return nullptr;
    auto slot = std::make_shared<TrackingSlot>();
    slot->keys = user_keys();
    vornpilot::TrackingEnv env;
    env.state = state;
    env.events = events::page_events(app);
    // The application keeps the slot and the slot keeps the client, so a strong pointer in the
    // client's callbacks would close a cycle and none of them would be freed.
    std::weak_ptr<shell::App> weak = app.shared_from_this();
    env.move_to = [weak](double x, double y, double z, std::optional<double> heading) {
        // A position that arrives after the application is gone is dropped.
        if (auto live = weak.lock()) update_position(*live, x, y, z, heading);
    };
    env.origin = vornpilot::service_origin();
    auto translator = std::make_shared<vornpilot::QuestTranslator>(store::local_data_dir(), vornpilot::translate_origin(),
                                                                    base::system_clock());
    // The callback shares ownership of the translator, so one instance serves each call for as
    // long as the client keeps the callback.
    env.translate = [translator](std::vector<vornpilot::PrimeQuest>& quests, const base::http::Client& client) {
        translator->translate_quests(quests, client);
    };
    env.files = std::make_shared<vornpilot::CredentialFiles>(store::local_data_dir(), slot->keys);
    vornpilot::TrackingContentEnv content;
    // These three are copied from the client's environment, so they have to be taken before it is
    // moved into the client below.
    content.files = env.files;
    content.origin = env.origin;
    content.events = env.events;
    // The calibration is looked up on each call instead of being copied once, so a later change of
    // the selected map is followed.
    content.calibration = [settings = state->settings]() -> const overlay_core::MapCalibration& {
        return store::selected_calibration(*settings);
    };
    content.cache_root = store::cache_dir() / vornpilot::kCdnCacheFolder;
    slot->content = std::make_shared<vornpilot::TrackingContent>(std::move(content));
    slot->client = vornpilot::TrackingClient::create(std::move(env));
    slot->sign_in = vornpilot::SignInWindows::create(slot->client, std::make_shared<ShellLoginWindowHost>(weak));
    // Managed last, so that a lookup finds only a slot whose members are all set.
    app.manage(slot);
    return slot;
}

}  // namespace

// The first call builds the whole slot, content and sign-in windows included, not just the client.
std::shared_ptr<vornpilot::TrackingClient> tracking_client(shell::App& app) {
    auto slot = tracking_slot(app);
    return slot ? slot->client : nullptr;
}

std::shared_ptr<vornpilot::TrackingContent> tracking_content(shell::App& app) {
    auto slot = tracking_slot(app);
    return slot ? slot->content : nullptr;
}

// This and the other forwarding methods use their pointers without a test, so the object must be
// built with a client and sign-in windows that are not null. The accessors here can answer null,
// which the code that builds it has to check.
base::Status TrackingServices::set_cookie(std::string domain, std::string cookie) {
    return client_->login_with_cookie(domain, cookie);
}

base::Status TrackingServices::set_token(std::string token) { return client_->login_with_overlay_token(token); }

std::shared_ptr<vornpilot::SignInWindows> sign_in_windows(shell::App& app) {
    auto slot = tracking_slot(app);
    return slot ? slot->sign_in : nullptr;
}

base::Status TrackingServices::open_login(std::string domain) { return sign_in_->open_login(domain); }

base::Status TrackingServices::open_token_login() { return sign_in_->open_token_login(); }

void TrackingServices::cancel_login() { sign_in_->cancel(); }

base::Status TrackingServices::end_session() { return client_->end_session(); }

void TrackingServices::start_poller() { client_->start_poller(); }

base::OrderedJson TrackingServices::session_state() { return client_->session_state(); }

void start_tracking(shell::App& app) {
    auto slot = tracking_slot(app);
    if (!slot) return;
    if (auto state = app.state<state::AppState>()) {
        auto events = events::page_events(app);
        // The hook is stored in the application state, and the client is given that same state.
        // Capturing the slot here could tie the two into a cycle, so the hook holds a plain
        // pointer and relies on the client outliving it.
        auto* board = &slot->client->board();
        state->road_hooks.set_dino_hook([board, events] { board->rebroadcast(*events); });
    }
    // The thread shares ownership of the slot, which keeps the key store and client alive through
    // a slow lookup. A failed lookup is logged and the poller starts all the same.
    base::spawn_background("vornpilot_key_load", [slot] {
        // Finding, not making: a user who never signs in gets no key; one who did has it cached
        // before the state command (main thread) unprotects anything.
        if (auto key = slot->keys->find_key(); !key) {
            base::log::get("thevorn_overlay_lib::vornpilot")->warn("user key: {}", key.error());
        }
        slot->client->start_poller();
    });
}

// Without a client there is nobody to sign in, so the link is dropped without a question and done
// runs at once. Otherwise the answer arrives in the dialog's callback, and the login itself runs
// on a background thread.
void handle_token_link(shell::App& app, std::string link, std::function<void()> done) {
    auto client = tracking_client(app);
    if (!client) {
        if (done) done();
        return;
    }
    shell::DialogRequest question;
    question.title = "VornPilot";
    question.message = "¿Iniciar sesión en VornPilot (" + client->origin() +
                       ") con el enlace que acaba de llegar?\n\nAcepta solo si lo pediste tú.";
    question.kind = shell::DialogKind::Warning;
    question.ask = true;
    // The lambda is mutable so that the link can be moved on to the login thread.
    app.backend().show_dialog(question, [client, link = std::move(link), done = std::move(done)](bool yes) mutable {
        if (!yes) {
            app_logger()->warn("deep-link token login failed: {}", "declined");
            if (done) done();
            return;
        }
        // The link is moved into the thread but done is copied, because it is still needed below
        // if the thread does not start.
        const bool started = base::spawn_background("deep_link_token_login", [client, link = std::move(link), done] {
            if (auto login = client->login_with_overlay_token(link); !login) {
                app_logger()->warn("deep-link token login failed: {}", login.error());
            }
            if (done) done();
        });
        // A started thread calls done itself when the login ends; calling it here only on failure
        // keeps it to one call per link.
        if (!started && done) done();
    });
}

}  // namespace thevorn_overlay_lib::app
