#pragma once
// Signing in to the platform with a one-time code and signing out. A deep-link sign-in is
// accepted only while one started in the app is pending: the sign-in address arms it for ten
// minutes and the first callback that passes the address checks takes it, so a link planted
// by someone else (or a second, racing callback) exchanges nothing. The code and the token
// never reach a log or an error text of ours. Blocking; never on the main thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/time.hpp"
#include "corvanth/auth_state.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::chrono::minutes kSignInPendingFor{10};
inline constexpr std::chrono::milliseconds kLogoutTimeout = std::chrono::seconds(10);

// The sign-in started in the app that a callback may complete, on the injected clock.
class PendingSignIn {
public:
    explicit PendingSignIn(base::Clock& clock) : clock_(clock) {}
    void arm();
    // True for the first caller within ten minutes of the last arm(); the sign-in is then gone.
    bool take();

private:
    base::Clock& clock_;
    std::mutex mutex_;
    std::optional<base::MonoTime> armed_at_;
};

class PlatformSignIn {
public:
    PlatformSignIn(std::shared_ptr<PlatformAuth> auth, base::Clock& clock,
                   std::chrono::milliseconds logout_timeout = kLogoutTimeout);

    // The address where the browser sign-in starts; arms the pending sign-in.
    std::string corvanth_login_url();

    // A callback address to its new state: the address checks, then the pending sign-in
    // ("no-pending-sign-in" when there is none, nothing sent), then the exchange.
    base::Result<AuthState> complete_deep_link_login(std::string_view address);
    base::Result<AuthState> exchange_login_code(const std::string& code);
    base::Status platform_logout();

    PlatformAuth& auth() { return *auth_; }

private:
    std::shared_ptr<PlatformAuth> auth_;
    PendingSignIn pending_;
    std::chrono::milliseconds logout_timeout_;
};

// An error text of the sign-in made fit for a log line: the code masked, cut to 512 bytes,
// control characters escaped.
std::string loggable_sign_in_error(std::string_view text, std::string_view code);

}  // namespace thevorn_overlay_lib::corvanth
