#pragma once
// Who is signed in to the platform and what that user may do: the platform's answer to
// "/auth/desktop/me", kept process-wide for 60 seconds on the injected clock, and the two access
// tests the shell asks many times a second. `fetch_auth_state` never fails: every failure is
// carried in the state it answers. Blocking when it asks the platform; never holds its lock
// across the token file or a request.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/time.hpp"
#include "corvanth/auth_records.hpp"
#include "corvanth/platform_requests.hpp"
#include "corvanth/platform_token.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::chrono::seconds kAuthStateFreshFor{60};

// A kept state and whether it is still inside its 60 seconds.
struct KeptAuthState {
    AuthState state;
    bool fresh = false;
};

// The last stored state and when it was stored.
class AuthStateCache {
public:
    explicit AuthStateCache(base::Clock& clock) : clock_(clock) {}

    // The kept state while its age is under 60 seconds.
    std::optional<AuthState> fresh() const;
    // The kept state of any age.
    std::optional<AuthState> any() const;
    // The kept state of any age with its freshness, read under one lock.
    std::optional<KeptAuthState> kept() const;
    void store(const AuthState& state);
    void clear();

private:
    base::Clock& clock_;
    mutable std::mutex mutex_;
    std::optional<AuthState> state_;
    base::MonoTime stored_at_{};
};

class PlatformAuth {
public:
    PlatformAuth(PlatformSite site, std::shared_ptr<PlatformTokenStore> tokens, base::Clock& clock);

    AuthState fetch_auth_state(bool force);
    void invalidate_auth_cache();
    bool is_guild_member();
    bool is_on_corvanth_server();
    // The kept state when it is fresh; never reads the token file or sends anything.
    std::optional<AuthState> cached_state() const { return cache_.fresh(); }
    // The kept state of any age, with whether it is fresh; sends and reads nothing either.
    std::optional<KeptAuthState> kept_state() const { return cache_.kept(); }

    const PlatformSite& site() const { return site_; }
    PlatformTokenStore& tokens() { return *tokens_; }

private:
    // One request for the token read; none when the stored token changed meanwhile.
    std::optional<AuthState> ask_platform(const LoadedToken& token);
    AuthState fall_back(std::string text) const;

    PlatformSite site_;
    std::shared_ptr<PlatformTokenStore> tokens_;
    AuthStateCache cache_;
};

}  // namespace thevorn_overlay_lib::corvanth
