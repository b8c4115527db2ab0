#pragma once
// The two sign-ins that open a window: the service's Steam page, which ends in a
// "vorn-overlay:" link carrying the token, and the service's web site, whose sign-in cookie is
// read from the window's own session. One window at a time under one label; each sign-in has a
// number, and only the party that ends that number reports how it ended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "vornpilot/tracking_client.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kLoginWindowLabel = "vornpilot-login";

struct LoginWindowSpec {
    std::string url;
    std::string title;
    int width = 520;
    int height = 760;
    std::function<bool(const std::string& url)> navigation;  // none: every navigation allowed
};

using CookiePairs = std::vector<std::pair<std::string, std::string>>;

// The sign-in window as the application's desktop shows it. Callable from any thread: the host
// does the window work on the main thread and waits for it.
class LoginWindowHost {
public:
    virtual ~LoginWindowHost() = default;
    // One main-thread step: an existing window is focused (nothing else, answer false); otherwise
    // the window is built, `opened` runs and `closed` becomes its close handler (answer true).
    // Fails with the framework's text when the window cannot be built.
    virtual base::Result<bool> open_or_focus(LoginWindowSpec spec, std::function<void()> opened,
                                             std::function<void()> closed) = 0;
    virtual bool exists() = 0;
    virtual void close() = 0;
    // The cookies the window would send to `url`, in its order.
    virtual base::Result<CookiePairs> cookies(const std::string& url) = 0;
};

// How often the watchers look, and how long.
struct SignInTiming {
    std::chrono::milliseconds cookie_wait{2000};
    int cookie_attempts = 90;
    std::chrono::milliseconds token_wait{500};
    int token_passes = 360;
};

class SignInWindows : public std::enable_shared_from_this<SignInWindows> {
public:
    using Timing = SignInTiming;

    static std::shared_ptr<SignInWindows> create(std::shared_ptr<TrackingClient> client,
                                                 std::shared_ptr<LoginWindowHost> host, base::Clock* clock = nullptr,
                                                 Timing timing = {});

    // The site's sign-in window on `domain` and its cookie watcher.
    base::Status open_login(std::string_view domain);
    // The Steam sign-in window on the service and its token watcher.
    base::Status open_token_login();
    // Ends the pending sign-in without an event and closes its window.
    void cancel();

    // The number of the pending sign-in, 0 when none.
    std::uint64_t pending() const { return login_pending_.load(); }
    // What the token window's navigation handler does with one address: false for the
    // callback scheme, whose token and Steam id (both present) are kept for the watcher.
    bool navigation(const std::string& url);

private:
    SignInWindows(std::shared_ptr<TrackingClient> client, std::shared_ptr<LoginWindowHost> host, base::Clock* clock,
                  Timing timing);

    // Ends sign-in `number` when it is still the pending one; true for the party that ended it.
    bool end(std::uint64_t number);
    void report_failure(const char* reason);
    // Ends sign-in `number` when it is still pending: its window closes and `reason` is reported.
    void fail(std::uint64_t number, const char* reason);
    enum class Pass { again, ended };
    static void cookie_watch(const std::weak_ptr<SignInWindows>& weak, base::Clock* clock, Timing timing,
                             std::uint64_t number, const std::string& url, const std::string& address);
    Pass cookie_pass(const base::http::Client& client, std::uint64_t number, const std::string& url,
                     const std::string& address);
    static void token_watch(const std::weak_ptr<SignInWindows>& weak, base::Clock* clock, Timing timing,
                            std::uint64_t number);
    Pass token_pass(const base::http::Client& client, std::uint64_t number, int& passes);

    std::shared_ptr<TrackingClient> client_;
    std::shared_ptr<LoginWindowHost> host_;
    base::Clock* clock_;
    Timing timing_;
    std::atomic<std::uint64_t> login_pending_{0};
    std::atomic<std::uint64_t> last_number_{0};

    struct PendingToken {
        std::string token;
        std::string sid;
    };
    std::mutex token_mutex_;
    std::optional<PendingToken> pending_token_;
};

}  // namespace thevorn_overlay_lib::vornpilot
