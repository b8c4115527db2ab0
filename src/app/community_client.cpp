#include "app/community_client.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "app/tracking_binding.hpp"
#include "app/tray.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "base/time.hpp"
#include "corvanth/auth_callback.hpp"
#include "corvanth/platform_api_proxy.hpp"
#include "platform/user_data.hpp"
#include "services/origins.hpp"
#include "store/data_dirs.hpp"
#include "vornpilot/credential_files.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// The user's key store, opened at the first protect or unprotect: finding the Secret Service
// may take seconds, which belongs on the blocking pool, never on the main thread.
std::shared_ptr<platform::UserDataKeyStore> platform_user_keys() {
    return std::make_shared<vornpilot::CachedKeyStore>(
        [] {
            platform::UserDataKeyStoreOptions options;
            options.product = "thevorn-overlay";
            return platform::open_user_data_key_store(store::local_data_dir(), options);
        },
        vornpilot::may_wait_for_user_key);
}

}  // namespace

CommunityClient::CommunityClient(std::shared_ptr<corvanth::PlatformSignIn> sign_in) : sign_in_(std::move(sign_in)) {}

base::OrderedJson CommunityClient::fetch_auth_state(bool force) {
    return corvanth::write_auth_state(sign_in_->auth().fetch_auth_state(force));
}

base::Result<base::OrderedJson> CommunityClient::exchange_login_code(std::string code) {
    auto state = sign_in_->exchange_login_code(code);
    if (!state) return base::fail(std::move(state.error()));
    return corvanth::write_auth_state(*state);
}

base::Status CommunityClient::logout() { return sign_in_->platform_logout(); }

base::OrderedJson CommunityClient::signed_out_state() {
    return corvanth::write_auth_state(corvanth::signed_out_state());
}

base::Result<base::Json> CommunityClient::friends_api(std::string method, std::string path,
                                                      std::optional<base::Json> body) {
    auto tokens = sign_in_;
    const corvanth::TokenSource load_token = [tokens] { return tokens->auth().tokens().load_platform_token(); };
    return corvanth::platform_api_request(sign_in_->auth().site(), load_token, method, path, body);
}

commands::CommunityOrigin CommunityClient::origin() {
    std::weak_ptr<corvanth::PlatformSignIn> sign_in = sign_in_;
    return {sign_in_->auth().site().base_url, [sign_in] {
                if (auto live = sign_in.lock()) live->corvanth_login_url();
            }};
}

std::string community_base_url() {
    auto origin = services::site_origin(services::Site::Community);
    if (origin) return std::move(*origin);
    base::log::get("thevorn_overlay_lib::commands")->warn("{}", origin.error());
    return std::string(services::site_info(services::Site::Community).default_origin);
}

std::shared_ptr<CommunityClient> community_client() {
    // One client per origin: the origin in force is read at each application start, and a
    // test may start several applications against different platforms in one process.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<CommunityClient>> clients;
    const std::string base_url = community_base_url();
    std::lock_guard lock(mutex);
    auto& client = clients[base_url];
    if (!client) {
        corvanth::PlatformSite site;
        site.base_url = base_url;
        auto tokens = std::make_shared<corvanth::PlatformTokenStore>(store::local_data_dir(),
                                                                     platform_user_keys());
        auto auth = std::make_shared<corvanth::PlatformAuth>(site, tokens, base::system_clock());
        client = std::make_shared<CommunityClient>(
            std::make_shared<corvanth::PlatformSignIn>(std::move(auth), base::system_clock()));
    }
    return client;
}

namespace {

// One link of each kind is handled at a time: a start carrying thousands of links asks one
// question and starts one thread; the others are dropped with a log line.
struct DeepLinkGates {
    std::atomic<bool> token_link{false};
    std::atomic<bool> sign_in{false};
};

std::shared_ptr<DeepLinkGates> deep_link_gates(shell::App& app) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto gates = app.state<DeepLinkGates>();
    if (!gates) {
        gates = std::make_shared<DeepLinkGates>();
        app.manage(gates);
    }
    return gates;
}

}  // namespace

void handle_deep_links(shell::App& app, const base::Json& payload, const std::shared_ptr<CommunityClient>& client,
                       const std::shared_ptr<store::PageEvents>& events) {
    auto gates = deep_link_gates(app);
    std::size_t ignored_token_links = 0;
    std::size_t ignored_sign_ins = 0;
    for (auto& link : corvanth::parse_auth_callback(payload)) {
        const bool token_link = link.kind != corvanth::DeepLinkKind::PlatformSignIn;
        std::atomic<bool>& gate = token_link ? gates->token_link : gates->sign_in;
        if (gate.exchange(true)) {
            ++(token_link ? ignored_token_links : ignored_sign_ins);
            continue;
        }
        // Brought back as the tray does it: out of the taskbar too, with the state sent again.
        show_main_window(app);
        if (token_link) {
            // A token link: the player-tracking sign-in, after the user's yes.
            handle_token_link(app, std::move(link.address), [gates] { gates->token_link = false; });
            continue;
        }
        const bool started = base::spawn_background("deep-link-auth", [client, events, gates,
                                                                      address = std::move(link.address)] {
            struct Open {
                DeepLinkGates& gates;
                ~Open() { gates.sign_in = false; }
            } open{*gates};
            auto state = client->sign_in().complete_deep_link_login(address);
            if (!state) {
                base::log::get("thevorn_overlay_lib")->warn("deep-link auth failed: {}", state.error());
                return;
            }
            if (events) events->emit("auth://changed", corvanth::write_auth_state(*state));
        });
        if (!started) gates->sign_in = false;
    }
    for (const auto& [count, kind] : {std::pair{ignored_token_links, "token"}, std::pair{ignored_sign_ins, "sign-in"}}) {
        if (count > 0) {
            base::log::get("thevorn_overlay_lib")->warn("deep links ignored: {} {} link(s) while one is being handled",
                                                        count, kind);
        }
    }
}

}  // namespace thevorn_overlay_lib::app
