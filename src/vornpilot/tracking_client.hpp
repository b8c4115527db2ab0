#pragma once
// The player-tracking client as the application runs it: the poll thread of the mode the
// settings call for, the sign-in state and sign-out, and the token sign-in by text or link.
// One per application; its threads hold it alive while they run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "state/app_state.hpp"
#include "store/page_events.hpp"
#include "vornpilot/credential_files.hpp"
#include "vornpilot/dino_board.hpp"
#include "vornpilot/dino_update.hpp"
#include "vornpilot/tracking_config.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kAuthExpiredEvent = "dino://auth-expired";
inline constexpr const char* kLoginOkEvent = "dino://login-ok";
inline constexpr const char* kLoginFailedEvent = "dino://login-failed";

using MoveTo = std::function<void(double x, double y, double z, std::optional<double> heading)>;
// Fills the quests' translations with the poll's client (may send requests).
using TranslateQuests = std::function<void(std::vector<PrimeQuest>& quests, const base::http::Client& client)>;

struct TrackingEnv {
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<store::PageEvents> events;
    MoveTo move_to;                      // the position road
    base::Clock* clock = nullptr;        // default: the process clock
    std::string origin;                  // SERVICE_ORIGIN in force
    std::shared_ptr<CredentialFiles> files;
    DinoBoard* board = nullptr;          // default: the process board
    TranslateQuests translate;           // none: quests stay untranslated
};

class TrackingClient : public std::enable_shared_from_this<TrackingClient> {
public:
    static std::shared_ptr<TrackingClient> create(TrackingEnv env);

    VornpilotConfig config() const;
    const std::string& origin() const { return env_.origin; }
    CredentialFiles& files() { return *env_.files; }
    DinoBoard& board() { return *env_.board; }

    // Ends any running poll thread and starts the one the settings call for; the credential is
    // read on the new thread.
    void start_poller();
    // Ends any running poll thread and forgets the last update, in one step with the board, so
    // a poll in flight publishes nothing afterwards.
    void stop_poller();
    std::uint64_t generation() const { return generation_.load(); }

    // {"loggedIn", "authMode", "tokenPresent", "lastUpdate"}.
    base::OrderedJson session_state() const;
    // Stops polling, removes the credential of the configured mode, switches the client off.
    base::Status end_session();

    // A token typed, pasted or brought by a link: validated against the service, stored, the
    // client switched on in token mode, "dino://login-ok", polling restarted.
    base::Status login_with_overlay_token(std::string_view text);

    // A cookie pasted for the site at `domain`: checked on the site's "/me", kept in the jar, the
    // client switched on in cookie mode for that site, "dino://login-ok", polling restarted.
    base::Status login_with_cookie(std::string_view domain, std::string_view cookie);

    // The shared ends of the sign-ins. Keeping a credential can fail; the completion patches the
    // settings for the mode, tells the pages "dino://login-ok" and restarts polling.
    base::Status keep_cookie(const std::string& address, const std::string& header);
    void complete_cookie_sign_in(const std::string& address);
    base::Status keep_token(const OverlayToken& token);
    void complete_token_sign_in();
    // An event to every page; a failure is dropped.
    void emit(const char* name, const base::OrderedJson& payload);

    // Switches "vornpilot.use_map_position" after the live map's availability.
    void set_live_map_available(bool available);
    // How often the cookie-mode loop looks at the site's build id.
    static constexpr std::chrono::seconds kBuildCheckInterval{600};

private:
    explicit TrackingClient(TrackingEnv env);

    bool current(std::uint64_t generation) const { return generation_.load() == generation; }
    base::Json settings_tree() const;
    void apply_patch(base::Json patch);
    // Half-second steps; false when the generation changed meanwhile.
    bool wait_seconds(std::uint64_t generation, double seconds);
    std::optional<base::http::Client> client_for(std::uint64_t generation);
    bool publish(std::uint64_t generation, DinoUpdate update);
    void send_auth_expired(std::uint64_t generation, const std::string& domain);
    std::uint64_t now_ms() const;

    void overlay_poll(std::uint64_t generation);
    void map_poll(std::uint64_t generation, std::string domain);
    void apply_map_page_position(std::uint64_t generation, const MapPanel& map);

    TrackingEnv env_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace thevorn_overlay_lib::vornpilot
