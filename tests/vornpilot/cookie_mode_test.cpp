// Cookie mode against the fake's site on a manual clock: the player page, markers and map page,
// the signed-out page, the build id, and a changed domain that never receives the cookie.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/user_data.hpp"
#include "store/data_dirs.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/tracking_client.hpp"
#include "../state/state_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;
using thevorn_fakes::TrackingFake;

// The fixture runs a real TrackingClient with its own poll threads against a loopback fake, using
// the state, outlets and manual clock of the base fixture. A test stores a cookie through files_,
// starts the poller and waits until the outlets hold enough events. The threads use members of the
// fixture through plain pointers and a captured this, so TearDown has to see them gone before any
// member goes.
class CookieModeTest : public state_test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        ASSERT_TRUE(fake_.start());
        fake_.export_origin();
        // The address needs the fake's origin, which exists only after start(), and has to be set
        // before make_state(), because settings_tree() writes domain_ into the settings.
        domain_ = fake_.origin() + "/p/" + thevorn_fakes::kTrackingPlayerId;
        make_state();
        files_ = std::make_shared<CredentialFiles>(store::local_data_dir(), std::make_shared<platform::FakeUserDataKeyStore>());
        TrackingEnv env;
        env.state = state_;
        // An aliasing shared_ptr with an empty owner: it points at outlets_ but counts and deletes
        // nothing, so outlets_ must outlive the client.
        env.events = std::shared_ptr<store::PageEvents>(std::shared_ptr<void>(), &outlets_);
        // Poll threads call this while the test thread may be reading, hence the lock. A missing
        // heading is kept as -1, which no compass heading equals, so a check for 90 or 270 cannot
        // pass by accident.
        env.move_to = [this](double x, double y, double, std::optional<double> heading) {
            std::lock_guard lock(mutex_);
            moves_.push_back({x, y, heading.value_or(-1)});
        };
        env.clock = &clock_;
        env.origin = fake_.origin();
        env.files = files_;
        env.board = &board_;
        client_ = TrackingClient::create(std::move(env));
    }
    void TearDown() override {
        // client_ is still null when an assertion ended SetUp early, since TearDown runs even
        // then.
        if (client_) client_->stop_poller();
        // The poll threads hold the client; they end at their next look at the generation, and
        // must be gone before the clock, board and outlets they use.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (client_.use_count() > 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        // A count of 1 means only the fixture still holds the client. The wait above is bounded in
        // real time, so a thread that does not end shows up here instead of hanging the run.
        EXPECT_EQ(client_.use_count(), 1);
        client_.reset();
        fake_.stop();
        StateFixture::TearDown();
    }
    base::Json settings_tree() const override {
        return base::Json{{"trail", {{"enabled", false}}},
                          {"language", "en"},
                          {"vornpilot", {{"enabled", true}, {"auth_mode", "legacy"}, {"domain", domain_}, {"use_map_position", true}}}};
    }
    // The deadline is real time although the polls are spaced on the manual clock, so many
    // simulated minutes fit into it. More than count events may have arrived on return, so callers
    // index from the front.
    bool wait_events(const std::string& name, std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < end) {
            if (outlets_.named(name).size() >= count) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    struct Move {
        double x, y, heading;
    };

    TrackingFake fake_;
    std::string domain_;
    std::shared_ptr<CredentialFiles> files_;
    DinoBoard board_;
    std::shared_ptr<TrackingClient> client_;
    // Guards moves_, which poll threads append to and tests read.
    std::mutex mutex_;
    std::vector<Move> moves_;
};

TEST_F(CookieModeTest, PlayerPageAndMarkers) {
    fake_.set_clock_seconds(0.0);  // the demo world's dinosaur where the replay starts, heading east
    ASSERT_TRUE(files_->set_cookie(domain_, std::string(thevorn_fakes::kTrackingCookieName) + "=" + TrackingFake::cookie_value()));
    client_->start_poller();
    // A second update shows that polling goes on after the first. The checks below use index 0,
    // which later polls cannot change.
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 2));
    client_->stop_poller();
    const auto update = outlets_.named(kDinoUpdateEvent)[0].payload;
    EXPECT_EQ(update["domain"], domain_);
    EXPECT_EQ(update["player"]["dinoName"], "Tyrannosaurus");
    EXPECT_EQ(update["player"]["health"]["current"], 3864.0);
    EXPECT_EQ(update["player"]["online"], true);
    EXPECT_EQ(update["liveMapAvailable"], true);
    // A marker with a heading: the map page is not read.
    EXPECT_TRUE(update["map"].is_null());
    EXPECT_EQ(fake_.request_count("/p/pl42/map"), 0u);
    // stop_poller() does not wait for the threads to end, so moves_ still needs the lock here.
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(moves_.empty());
    EXPECT_DOUBLE_EQ(moves_[0].x, 297950.149);
    EXPECT_NEAR(moves_[0].heading, 90.0, 1e-9);
}

TEST_F(CookieModeTest, MapPageWithoutMarkersAndBuildChange) {
    ASSERT_TRUE(files_->set_cookie(domain_, std::string(thevorn_fakes::kTrackingCookieName) + "=" + TrackingFake::cookie_value()));
    // With the markers gone the position has to come from the map page, the reverse of the test
    // above.
    fake_.set_markers_off(true);
    client_->start_poller();
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 1));
    // Changed only after the first update, so the first poll has already seen the old build id to
    // compare with.
    fake_.set_build_id("build-2");
    // Polls every 10 s on the manual clock: the build is looked at again after 600 s.
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 64));
    client_->stop_poller();
    // With 10 s between polls, update 0 is at 0 s, update 60 at 600 s and update 63 at 630 s, so
    // the last one checked lies past the second look at the build.
    const auto updates = outlets_.named(kDinoUpdateEvent);
    EXPECT_NEAR(updates[0].payload["map"]["pctX"].get<double>(), 51.25, 1e-9);
    EXPECT_FALSE(updates[0].payload["layoutChanged"].get<bool>());
    EXPECT_TRUE(updates[63].payload["layoutChanged"].get<bool>());
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(moves_.empty());
    // 270 and not the fixture's -1: a heading is passed on even with the markers off.
    EXPECT_DOUBLE_EQ(moves_[0].heading, 270.0);
}

TEST_F(CookieModeTest, SignedOutPageAndChangedDomain) {
    ASSERT_TRUE(files_->set_cookie(domain_, "vornpilot_player=stale"));
    client_->start_poller();
    // Three requests show that polling continues after the sign-out, while the event is still sent
    // only once.
    ASSERT_TRUE(fake_.wait_for_requests("/p/pl42/me", 3));
    EXPECT_EQ(outlets_.named(kAuthExpiredEvent).size(), 1u);
    EXPECT_EQ(outlets_.named(kAuthExpiredEvent)[0].payload, domain_);
    EXPECT_TRUE(outlets_.named(kDinoUpdateEvent).empty());
    // The user names another site: the running thread ends and the cookie never goes there.
    const std::string other = "http://localhost:" + fake_.origin().substr(fake_.origin().rfind(':') + 1) + "/p/pl42";
    (*state_->settings->tree.lock())["vornpilot"]["domain"] = other;
    // The new address has the fake's own port under the name localhost, so a request to it could
    // arrive at this same fake and be told apart by its Host header. The pause gives the poll
    // thread real time to make such a request.
    std::this_thread::sleep_for(200ms);
    for (const auto& request : fake_.requests()) {
        if (request.header("host").starts_with("localhost")) {
            ADD_FAILURE() << "request to the new host: " << request.path;
        }
    }
}

// Settings start disabled, in token mode and with no domain, so the values checked at the end can
// only come from login_with_cookie().
TEST_F(CookieModeTest, PastedCookieSignsIn) {
    (*state_->settings->tree.lock())["vornpilot"] = base::Json{{"enabled", false}, {"auth_mode", "token"}};
    // The address is judged before the cookie. Another scheme is refused, and so is plain http to
    // an outside host, while the fake's own http address on the loopback passes further down.
    EXPECT_EQ(client_->login_with_cookie("ftp://example.com", "x").error(), "invalid-url");
    EXPECT_EQ(client_->login_with_cookie("http://example.com", "x").error(), "invalid-url");
    EXPECT_TRUE(client_->login_with_cookie("no address", "x").error().starts_with("URL: "));
    EXPECT_EQ(client_->login_with_cookie(domain_, "stale").error(), "invalid-cookie");
    // A bare value becomes the site's sign-in cookie; quotes, semicolons and blanks go.
    ASSERT_TRUE(client_->login_with_cookie(" " + domain_ + "// ", " \"" + TrackingFake::cookie_value() + ";\" "));
    // The lookup uses the plain domain_, though the pasted address had blanks around it and
    // slashes at its end: the cookie is filed under the tidied address.
    EXPECT_EQ(files_->cookie_for(domain_), std::string("vornpilot_player=") + TrackingFake::cookie_value());
    const auto tree = *state_->settings->tree.lock();
    EXPECT_EQ(tree["vornpilot"]["domain"], domain_);
    EXPECT_EQ(tree["vornpilot"]["auth_mode"], "legacy");
    EXPECT_TRUE(tree["vornpilot"]["enabled"].get<bool>());
    EXPECT_EQ(outlets_.named(kLoginOkEvent).size(), 1u);
    // Nothing here calls start_poller(), so an update shows that the login started the polling
    // itself.
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 1));
    client_->stop_poller();
}

}  // namespace
