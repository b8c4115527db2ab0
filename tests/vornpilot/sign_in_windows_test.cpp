// The two window sign-ins over a scripted window and the tracking fake: the token window's
// callback (refused navigation, kept pair), the cookie window's cookies, the addresses refused
// before any window, one window at a time, and how a sign-in ends (completed, refused, timed out
// after 90 attempts or 360 passes, cancelled, closed), reported once, by its own sign-in only.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/user_data.hpp"
#include "store/data_dirs.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/sign_in_windows.hpp"
#include "../state/state_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;
using thevorn_fakes::TrackingFake;

// The sign-in window as a record: the user closes it, the page holds cookies.
class ScriptedHost final : public LoginWindowHost {
public:
    // Returns true when it builds a window, false when it only focuses the open one, and an error
    // when fail_build is set. The open_ check comes first, so fail_build has no effect while a
    // window is still open. The opened callback runs with mutex_ held, and the mutex is not
    // recursive, so that callback must not call back into this host.
    base::Result<bool> open_or_focus(LoginWindowSpec spec, std::function<void()> opened,
                                     std::function<void()> closed) override {
        std::lock_guard lock(mutex_);
        if (open_) {
            ++focuses;
            return false;
        }
        if (fail_build) return base::fail("cannot build the window");
        open_ = true;
        ++builds;
        spec_ = std::move(spec);
        closed_ = std::move(closed);
        opened();
        return true;
    }
    bool exists() override {
        std::lock_guard lock(mutex_);
        return open_;
    }
    // Closing from code takes the same path as the user closing the window, so the closed handler
    // fires here too. A sign-in that closes its own window therefore has to tell this apart from a
    // cancellation by the user.
    void close() override { shut(); }
    base::Result<CookiePairs> cookies(const std::string&) override {
        std::lock_guard lock(mutex_);
        // The address is ignored: whichever site is asked about gets the same cookies. The count
        // rises on each call, even when there are no cookies to return, so it measures the
        // watcher's attempts.
        ++cookie_asks;
        return cookies_;
    }

    // The user closes the window.
    void shut() {
        // The handler is copied under the lock and run after the lock is released, because a
        // handler that calls exists() or close() would otherwise block on mutex_. A nested or
        // repeated shut() finds open_ false and returns, so closes rises by one per window
        // although the handler runs twice.
        std::function<void()> closed;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return;
            open_ = false;
            ++closes;
            closed = closed_;
        }
        closed();  // close requested, then destroyed: both reach the handler
        closed();
    }
    void set_cookies(CookiePairs cookies) {
        std::lock_guard lock(mutex_);
        cookies_ = std::move(cookies);
    }
    LoginWindowSpec spec() {
        std::lock_guard lock(mutex_);
        return spec_;
    }
    int asks() {
        std::lock_guard lock(mutex_);
        return cookie_asks;
    }

    int builds = 0, focuses = 0, closes = 0, cookie_asks = 0;
    bool fail_build = false;

private:
    std::mutex mutex_;
    bool open_ = false;
    LoginWindowSpec spec_;
    std::function<void()> closed_;
    CookiePairs cookies_;
};

class SignInWindowsTest : public state_test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        ASSERT_TRUE(fake_.start());
        fake_.export_origin();
        make_state();
        files_ = std::make_shared<CredentialFiles>(store::local_data_dir(), std::make_shared<platform::FakeUserDataKeyStore>());
        TrackingEnv env;
        env.state = state_;
        // The aliasing constructor with an empty owner gives a pointer to outlets_ that owns
        // nothing. No reference count keeps the fixture's member alive, so whatever publishes
        // through this pointer has to finish before the fixture is destroyed, which is why
        // TearDown waits.
        env.events = std::shared_ptr<store::PageEvents>(std::shared_ptr<void>(), &outlets_);
        env.move_to = [](double, double, double, std::optional<double>) {};
        // The client runs on the fixture's clock_, while the windows get watch_clock_ or real time
        // from make_windows. With separate clocks, the time the timeout test reads from
        // watch_clock_ is not moved by anything the client does on its own clock.
        env.clock = &clock_;
        env.origin = fake_.origin();
        env.files = files_;
        env.board = &board_;
        client_ = TrackingClient::create(std::move(env));
        host_ = std::make_shared<ScriptedHost>();
    }
    // The sign-in and the poller are stopped first, then the reference counts show when background
    // work has let go. At rest the client has two owners, this fixture and windows_, or one if no
    // windows were made. The wait is in real time and ends after 30 s, so a stuck thread cannot
    // hang the run here. The fake stops last because those background steps may still be talking
    // to it.
    void TearDown() override {
        if (windows_) windows_->cancel();
        if (client_) client_->stop_poller();
        const auto end = std::chrono::steady_clock::now() + 30s;
        // Background steps of a sign-in (the follow-up fetches and their publishing) hold the client
        // and publish to this fixture's outlets: they must be over before the fixture goes.
        while ((client_.use_count() > (windows_ ? 2 : 1) || (windows_ && windows_.use_count() > 1)) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        windows_.reset();
        client_.reset();
        fake_.stop();
        StateFixture::TearDown();
    }
    base::Json settings_tree() const override {
        // Tracking starts disabled, so finding it enabled after a sign-in shows that the sign-in
        // itself switched it on.
        return base::Json{{"trail", {{"enabled", false}}}, {"language", "en"}, {"vornpilot", {{"enabled", false}}}};
    }
    // Short real waits, or the counts of the service on a clock that never waits.
    void make_windows(bool manual_clock = false) {
        SignInWindows::Timing timing;
        // With the manual clock the default waits stay in place, so the timeout test measures the
        // real lengths without spending them. With real time both waits shrink to 20 ms, which
        // makes a sleep of 100 ms worth about five passes.
        if (!manual_clock) {
            timing.cookie_wait = 20ms;
            timing.token_wait = 20ms;
        }
        windows_ = SignInWindows::create(client_, host_, manual_clock ? &watch_clock_ : nullptr, timing);
    }
    std::vector<std::string> payloads(const std::string& event) const {
        std::vector<std::string> out;
        // The payload is read as a bare string, so this helper fits the two sign-in result events,
        // which carry an origin or a reason, and not events whose payload is an object.
        for (const auto& call : outlets_.named(event)) out.push_back(call.payload.get<std::string>());
        return out;
    }
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        // The limit is counted in real time even when the watcher runs on the manual clock. The
        // condition is tested before the deadline, so it is looked at once more after the last
        // sleep and at least once even with a limit of zero.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::string callback(const std::string& query) { return "vorn-overlay://auth?" + query; }

    TrackingFake fake_;
    std::shared_ptr<CredentialFiles> files_;
    DinoBoard board_;
    std::shared_ptr<TrackingClient> client_;
    std::shared_ptr<ScriptedHost> host_;
    std::shared_ptr<SignInWindows> windows_;
    base::ManualClock watch_clock_;
};

TEST_F(SignInWindowsTest, TokenWindowTakesTheCallbackAndSignsIn) {
    make_windows();
    ASSERT_TRUE(windows_->open_token_login());
    // This is a copy, so its navigation callback can be called without holding the host's lock.
    // The callback answers true to let a page load and false to refuse it.
    const auto spec = host_->spec();
    EXPECT_EQ(spec.url, fake_.origin() + "/api/overlay/auth/steam");
    EXPECT_EQ(spec.title, "VornPilot — Steam");
    EXPECT_EQ(spec.width, 520);
    EXPECT_EQ(spec.height, 760);
    EXPECT_NE(windows_->pending(), 0u);

    // The service's pages load; the callback never does, and without a sid nothing is kept.
    EXPECT_TRUE(spec.navigation(fake_.origin() + "/api/overlay/auth/steam?next=1"));
    EXPECT_TRUE(spec.navigation("https://steamcommunity.com/openid/login"));
    EXPECT_FALSE(spec.navigation(callback(std::string("token=") + thevorn_fakes::kTrackingToken)));
    EXPECT_FALSE(spec.navigation(callback("sid=7")));
    // Both halves of a pair have now arrived, but in separate callbacks: one had a token without a
    // sid, the other a sid without a token. After about five passes the sign-in is still pending
    // and nothing was sent to the service, so halves from different callbacks are not joined into
    // a pair.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(windows_->pending() != 0, true);
    EXPECT_EQ(fake_.request_count("/api/overlay/me"), 0u);

    // The last "token" counts; escapes and "+" are decoded ("%2D" is "-").
    EXPECT_FALSE(spec.navigation(callback("token=stale&sid=76561198000000042&token=ovl%2Ddemo-token-3f9a")));
    ASSERT_TRUE(wait_for([&] { return !payloads(kLoginOkEvent).empty(); }));
    EXPECT_EQ(payloads(kLoginOkEvent), std::vector<std::string>{fake_.origin()});
    EXPECT_TRUE(payloads(kLoginFailedEvent).empty());
    EXPECT_EQ(windows_->pending(), 0u);
    EXPECT_FALSE(host_->exists());
    auto token = files_->load_token();
    ASSERT_TRUE(token);
    // Of the two tokens in the query the first, "stale", is dropped and the second is decoded to
    // "ovl-demo-token-3f9a". The sid is stored beside it as the Steam id.
    EXPECT_EQ(*token, (OverlayToken{thevorn_fakes::kTrackingToken, "76561198000000042"}));
    EXPECT_EQ(client_->config().auth_mode, "token");
    EXPECT_TRUE(client_->config().enabled);
}

TEST_F(SignInWindowsTest, TokenWindowTakesACallbackWithoutSlashes) {
    make_windows();
    ASSERT_TRUE(windows_->open_token_login());
    // The form the service's page may well use: the scheme, then the query at once.
    EXPECT_FALSE(host_->spec().navigation(std::string("vorn-overlay:?token=") + thevorn_fakes::kTrackingToken + "&sid=9"));
    ASSERT_TRUE(wait_for([&] { return !payloads(kLoginOkEvent).empty(); }));
    EXPECT_TRUE(payloads(kLoginFailedEvent).empty());
    EXPECT_EQ(files_->load_token(), (OverlayToken{thevorn_fakes::kTrackingToken, "9"}));
}

TEST_F(SignInWindowsTest, RefusedTokenEndsOnceAndAServiceFailureRetriesThePair) {
    make_windows();
    // The fault is set before the callback, so the first check of the pair already fails on the
    // server's side. Three requests then prove that the same pair is tried again, since the page
    // delivers it only once.
    fake_.set_fault("/api/overlay/me", thevorn_fakes::TrackingFault::ServerError);
    ASSERT_TRUE(windows_->open_token_login());
    EXPECT_FALSE(host_->spec().navigation(callback("token=never-issued&sid=1")));
    // A server failure keeps the pair for the next pass.
    ASSERT_TRUE(fake_.wait_for_requests("/api/overlay/me", 3));
    EXPECT_NE(windows_->pending(), 0u);
    // With the fault gone the service can judge the token, and it has never issued this one. That
    // answer is final, unlike the server error, so the sign-in ends with "invalid-token".
    fake_.clear_faults();
    ASSERT_TRUE(wait_for([&] { return !payloads(kLoginFailedEvent).empty(); }));
    // The extra time lets a second report appear if the watcher kept running after the first. The
    // comparison with a one-element list would then fail.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(payloads(kLoginFailedEvent), std::vector<std::string>{"invalid-token"});
    EXPECT_FALSE(host_->exists());
    EXPECT_FALSE(files_->load_token());
}

TEST_F(SignInWindowsTest, OneWindowAtATime) {
    make_windows();
    ASSERT_TRUE(windows_->open_login(fake_.origin()));
    // The id must survive both later calls, though they ask for different kinds of window. Each
    // finds the window open, focuses it and still reports success, so the first sign-in keeps its
    // window and its watcher.
    const auto first = windows_->pending();
    ASSERT_TRUE(windows_->open_token_login());
    ASSERT_TRUE(windows_->open_login(fake_.origin()));
    EXPECT_EQ(host_->builds, 1);
    EXPECT_EQ(host_->focuses, 2);
    EXPECT_EQ(windows_->pending(), first);

    host_->fail_build = true;
    // The cancel has to come before the next open: while a window exists the host focuses it and
    // never reaches the fail_build branch. After the failed build the pending id must be back at
    // 0, or a sign-in without a window would seem to be running.
    windows_->cancel();
    EXPECT_EQ(windows_->open_token_login().error(), "cannot build the window");
    EXPECT_EQ(windows_->pending(), 0u);
}

TEST_F(SignInWindowsTest, CookieWindowAddresses) {
    make_windows();
    struct Case {
        std::string domain;
        std::string error;  // prefix; empty: the window opens
    };
    // Only the start of each message is compared, because the invalid-URL text continues with a
    // detail. An address with another scheme gets the https message, while one without a scheme or
    // made of blanks is reported as an invalid URL.
    const std::vector<Case> cases = {
        {"http://example.com", "Domain phải bắt đầu bằng https://"},
        {"ftp://example.com", "Domain phải bắt đầu bằng https://"},
        {"example.com", "URL không hợp lệ: "},
        {"   ", "URL không hợp lệ: "},
    };
    for (const auto& c : cases) {
        auto opened = windows_->open_login(c.domain);
        ASSERT_FALSE(opened) << c.domain;
        EXPECT_TRUE(opened.error().starts_with(c.error)) << c.domain << ": " << opened.error();
    }
    EXPECT_EQ(host_->builds, 0);

    // Typed with an upper-case scheme, blanks and a trailing slash.
    const std::string typed = "  HTTPS://Example.com/p/pl42/ ";
    ASSERT_TRUE(windows_->open_login(typed));
    // The blanks are trimmed, the scheme and host are lower-cased and the trailing slash is
    // dropped, while the path stays as typed.
    EXPECT_EQ(host_->spec().url, "https://example.com/p/pl42");
    EXPECT_EQ(host_->spec().title, "example.com");
    // The callback is empty because this kind of sign-in takes its result from the window's
    // cookies and has no callback address to intercept.
    EXPECT_FALSE(host_->spec().navigation);
}

TEST_F(SignInWindowsTest, CookieWindowKeepsTheSiteCookie) {
    make_windows();
    const std::string address = fake_.origin() + "/p/" + thevorn_fakes::kTrackingPlayerId;
    ASSERT_TRUE(windows_->open_login(address + "/"));
    // Nothing yet, then a cookie the site does not know: the watcher keeps waiting.
    ASSERT_TRUE(wait_for([&] { return host_->asks() >= 2; }));
    host_->set_cookies({{"theme", "dark"}, {thevorn_fakes::kTrackingCookieName, "stale"}});
    ASSERT_TRUE(fake_.wait_for_requests("/p/pl42/me", 2));
    // Two requests mean the stale cookie was tried on at least two passes. A cookie the site
    // refuses is thus no failure, since the user may still be signing in, and neither result event
    // may appear yet.
    EXPECT_TRUE(payloads(kLoginOkEvent).empty());
    host_->set_cookies({{"theme", "dark"}, {thevorn_fakes::kTrackingCookieName, TrackingFake::cookie_value()}});
    ASSERT_TRUE(wait_for([&] { return !payloads(kLoginOkEvent).empty(); }));
    EXPECT_EQ(payloads(kLoginOkEvent), std::vector<std::string>{address});
    // The whole cookie header is kept, with the unrelated "theme" pair, in the order the window
    // gave it and joined with "; ". It is filed under the address without its trailing slash, the
    // same text that the event and the config carry.
    EXPECT_EQ(files_->cookie_for(address),
              "theme=dark; " + std::string(thevorn_fakes::kTrackingCookieName) + "=" + TrackingFake::cookie_value());
    EXPECT_FALSE(host_->exists());
    EXPECT_EQ(client_->config().domain, address);
    EXPECT_EQ(client_->config().auth_mode, "legacy");
    EXPECT_TRUE(payloads(kLoginFailedEvent).empty());
}

TEST_F(SignInWindowsTest, TimeoutsAfterNinetyAttemptsAndThreeHundredSixtyPasses) {
    make_windows(true);
    const auto start = watch_clock_.mono_now();
    ASSERT_TRUE(windows_->open_login(fake_.origin()));
    ASSERT_TRUE(wait_for([&] { return !payloads(kLoginFailedEvent).empty(); }, 60s));
    EXPECT_EQ(host_->asks(), 90);
    // Ninety attempts in 180 s make 2 s per attempt. The token window below uses up another 180 s,
    // which for 360 passes is 0.5 s each, so the total from the same start is 360 s.
    EXPECT_EQ(watch_clock_.mono_now() - start, 180s);
    EXPECT_FALSE(host_->exists());

    ASSERT_TRUE(windows_->open_token_login());
    ASSERT_TRUE(wait_for([&] { return payloads(kLoginFailedEvent).size() >= 2; }, 60s));
    EXPECT_EQ(watch_clock_.mono_now() - start, 360s);
    // The result lists are compared only after a short real wait, so that a repeated timeout
    // report would be counted.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(payloads(kLoginFailedEvent), (std::vector<std::string>{"timeout", "timeout"}));
    EXPECT_FALSE(host_->exists());
    EXPECT_EQ(windows_->pending(), 0u);
}

TEST_F(SignInWindowsTest, ClosedWindowReportsOnceAndCancelReportsNothing) {
    make_windows();
    ASSERT_TRUE(windows_->open_token_login());
    host_->shut();
    // The host called the closed handler twice, and the watcher also finds the window gone. All of
    // these may notice the same ending, yet only one "cancelled" may come out.
    std::this_thread::sleep_for(150ms);  // several passes of the watcher
    EXPECT_EQ(payloads(kLoginFailedEvent), std::vector<std::string>{"cancelled"});

    ASSERT_TRUE(windows_->open_login(fake_.origin()));
    // Cancelling closes the window through the host, which fires the closed handler twice again.
    // The list must still hold only the entry from the first sign-in, so a cancel from code stays
    // silent.
    windows_->cancel();
    EXPECT_FALSE(host_->exists());
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(payloads(kLoginFailedEvent), std::vector<std::string>{"cancelled"});
    EXPECT_EQ(windows_->pending(), 0u);
}

TEST_F(SignInWindowsTest, AnOldWatcherLeavesTheNextSignInAlone) {
    make_windows();
    ASSERT_TRUE(windows_->open_token_login());
    const auto first = windows_->pending();
    host_->shut();
    // A new sign-in opens before the first watcher looks again.
    ASSERT_TRUE(windows_->open_token_login());
    const auto second = windows_->pending();
    // The ids have to differ because exists() cannot tell the two windows apart. When the first
    // watcher wakes it sees an open window, and only the changed id shows that the window belongs
    // to another sign-in.
    EXPECT_NE(first, second);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(host_->exists());
    EXPECT_EQ(windows_->pending(), second);
    EXPECT_EQ(payloads(kLoginFailedEvent), std::vector<std::string>{"cancelled"});
    // The second one still completes.
    EXPECT_FALSE(host_->spec().navigation(callback(std::string("token=") + thevorn_fakes::kTrackingToken + "&sid=1")));
    ASSERT_TRUE(wait_for([&] { return !payloads(kLoginOkEvent).empty(); }));
    // The only failure is still the one from the first sign-in, so its watcher reported nothing
    // more while the second one ran to its end.
    EXPECT_EQ(payloads(kLoginFailedEvent), std::vector<std::string>{"cancelled"});
}

}  // namespace
