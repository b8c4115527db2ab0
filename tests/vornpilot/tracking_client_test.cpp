// The tracking client against the loopback fake on a manual clock: the token-mode poll loop
// (updates, back-off, auth-expired once per loss, the 404 panel, the live-map switch, positions),
// a sign-out over a held poll, the token sign-in, the state command and the credential files.
#include "vornpilot/tracking_client.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "base/log.hpp"
#include "platform/user_data.hpp"
#include "store/data_dirs.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/service_client.hpp"
#include "../state/state_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;
using thevorn_fakes::TrackingFake;
using thevorn_fakes::TrackingFault;

class TrackingClientTest : public state_test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        ASSERT_TRUE(fake_.start());
        fake_.export_origin();
        make_state();
        // The key store is kept as a member as well as handed to the files, so a test can make the
        // key disappear later.
        keys_ = std::make_shared<platform::FakeUserDataKeyStore>();
        files_ = std::make_shared<CredentialFiles>(store::local_data_dir(), keys_);
        TrackingEnv env;
        env.state = state_;
        env.events = std::shared_ptr<store::PageEvents>(std::shared_ptr<void>(), &outlets_);
        // Moves arrive on a poll thread, hence the lock. A missing heading is recorded as -1, so
        // that it cannot be mistaken for a real heading of 0.
        env.move_to = [this](double x, double y, double, std::optional<double> heading) {
            std::lock_guard lock(moves_mutex_);
            moves_.push_back({x, y, heading.value_or(-1)});
        };
        // Poll waits run on the manual clock, so back-off gaps of minutes cost no real time. The
        // recorded events can still be compared by their times on that clock.
        env.clock = &clock_;
        env.origin = fake_.origin();
        env.files = files_;
        env.board = &board_;
        client_ = TrackingClient::create(std::move(env));
    }
    void TearDown() override {
        if (client_) client_->stop_poller();
        // A poll may still be waiting on a held answer. It could not look at the generation until
        // the answer comes, so the fake has to let it go before the wait below.
        fake_.release_all();
        // The poll threads hold the client; they end at their next look at the generation, and
        // must be gone before the clock, board and outlets they use.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (client_.use_count() > 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(client_.use_count(), 1);
        client_.reset();
        fake_.stop();
        StateFixture::TearDown();
    }

    base::Json settings_tree() const override {
        // These settings alone let the poller start once a token file exists. The interval of 10 s
        // is the base for the gaps checked in the polling and back-off tests.
        return base::Json{{"trail", {{"enabled", false}}},
                          {"map", {{"basemap", "kestrow"}}},
                          {"language", "en"},
                          {"vornpilot",
                           {{"enabled", true}, {"auth_mode", "token"}, {"poll_interval_s", 10}, {"use_map_position", true}}}};
    }

    // The token goes straight into the file, past the sign-in call, so a test begins without a
    // sign-in event, a started poller or a request to the service.
    void sign_in_token() { ASSERT_TRUE(files_->save_token({thevorn_fakes::kTrackingToken, "1"})); }

    // Waits (in real time) until `count` events of that name were recorded.
    bool wait_events(const std::string& name, std::size_t count, std::chrono::milliseconds limit = 10s) {
        // The limit is real time, although the events themselves happen on the manual clock. All
        // events of that name since the start of the test count, so a later wait in the same test
        // needs a higher number.
        const auto end = std::chrono::steady_clock::now() + limit;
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
    std::shared_ptr<platform::FakeUserDataKeyStore> keys_;
    std::shared_ptr<CredentialFiles> files_;
    DinoBoard board_;
    std::shared_ptr<TrackingClient> client_;
    std::mutex moves_mutex_;
    std::vector<Move> moves_;
};

TEST_F(TrackingClientTest, TokenPollPublishesAndMovesTheMap) {
    // 50 s into the demo world: its dinosaur at 65 % growth, four prime conditions met.
    fake_.set_clock_seconds(50.0);
    // The expected values come from the same demo world at the same second as the fake's clock, so
    // position and heading can be compared with the map moves without numbers written out here.
    const auto dino = thevorn_fakes::demo_world::dinosaur_at(50.0);
    sign_in_token();
    client_->start_poller();
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 3));
    client_->stop_poller();
    const auto updates = outlets_.named(kDinoUpdateEvent);
    const auto& first = updates[0].payload;
    EXPECT_EQ(first["domain"], fake_.origin());
    EXPECT_EQ(first["player"]["dinoName"], "Tyrannosaurus");
    EXPECT_EQ(first["player"]["growth"], "65%");
    EXPECT_EQ(first["player"]["health"]["raw"], "3864 / 4200");
    EXPECT_EQ(first["player"]["primeQuests"].size(), 10u);
    EXPECT_EQ(first["player"]["primeStatus"]["state"], "pending");
    EXPECT_EQ(first["player"]["primeStatus"]["done"], 4);
    EXPECT_TRUE(first["error"].is_null());
    // Polls every 10 s while nothing fails.
    EXPECT_DOUBLE_EQ(updates[1].at - updates[0].at, 10.0);
    std::lock_guard lock(moves_mutex_);
    // Two moves are enough although three updates were awaited, because the poller may be stopped
    // before the move that goes with the last one is recorded.
    ASSERT_GE(moves_.size(), 2u);
    // The API's y is the game's X; yaw + 90 is the heading.
    EXPECT_DOUBLE_EQ(moves_[0].x, dino.game_x);
    EXPECT_DOUBLE_EQ(moves_[0].y, dino.game_y);
    EXPECT_NEAR(moves_[0].heading, dino.heading_deg, 1e-9);
    const auto requests = fake_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + thevorn_fakes::kTrackingToken);
    EXPECT_EQ(requests[0].header("x-overlay-version"), "2");
    EXPECT_EQ(requests[0].header("user-agent"), kTrackingUserAgent);
}

TEST_F(TrackingClientTest, FailuresBackOffAndReportTheirText) {
    sign_in_token();
    fake_.set_fault("/api/overlay/me", TrackingFault::ServerError);
    client_->start_poller();
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 8));
    client_->stop_poller();
    const auto updates = outlets_.named(kDinoUpdateEvent);
    // A failed poll still publishes an update. It carries the path and status as its error and a
    // null player, so the page can show the reason instead of old data.
    EXPECT_EQ(updates[0].payload["error"], "/api/overlay/me -> HTTP 500 Internal Server Error");
    EXPECT_TRUE(updates[0].payload["player"].is_null());
    // The interval of 10 s doubles with each failure in a row: 20 after the first, then 40, 80 and
    // 160. The fifth would give 320 and is cut to 300, where the wait stays. Eight updates are
    // needed for seven gaps.
    const double expected[] = {20, 40, 80, 160, 300, 300, 300};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(updates[i + 1].at - updates[i].at, expected[i]) << i;
}

TEST_F(TrackingClientTest, AuthExpiredOncePerLossAndNotFoundPanel) {
    sign_in_token();
    fake_.set_fault("/api/overlay/me", TrackingFault::Unauthorized);
    client_->start_poller();
    // Four refused polls show that polling goes on after the loss. One event for all four shows
    // that only the first refusal is announced, and a refusal does not count as an update either.
    ASSERT_TRUE(fake_.wait_for_requests("/api/overlay/me", 4));
    EXPECT_EQ(outlets_.named(kAuthExpiredEvent).size(), 1u);
    EXPECT_EQ(outlets_.named(kAuthExpiredEvent)[0].payload, fake_.origin());
    EXPECT_TRUE(outlets_.named(kDinoUpdateEvent).empty());
    fake_.set_fault("/api/overlay/me", TrackingFault::NotFound);
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 1));
    const auto panel = outlets_.named(kDinoUpdateEvent)[0].payload["player"];
    // A 404 is an answer, not an error: the player has no dinosaur, so the panel is published with
    // a null name and no quests. It also ends the loss of sign-in, which is why the next refusal
    // below is announced a second time.
    EXPECT_TRUE(panel["dinoName"].is_null());
    EXPECT_EQ(panel["primeQuests"].size(), 0u);
    fake_.set_fault("/api/overlay/me", TrackingFault::UnauthorizedInBody);
    ASSERT_TRUE(wait_events(kAuthExpiredEvent, 2));
    client_->stop_poller();
}

TEST_F(TrackingClientTest, AnswersThatAreNotRecords) {
    auto client = tracking_http_client();
    ASSERT_TRUE(client);
    struct Case {
        TrackingFault fault;
        ApiError::Kind kind;
        const char* text_part;
    };
    // An empty text part is found in any message, so those rows check only the kind. A refusal
    // written in the body counts as Unauthorized just like the status would, whereas 403 and 429
    // are plain messages and do not end the sign-in. The redirect comes back as "302 Found"
    // because it is not followed.
    const Case cases[] = {
        {TrackingFault::Forbidden, ApiError::Kind::Message, "/api/overlay/me -> HTTP 403 Forbidden"},
        {TrackingFault::TooMany, ApiError::Kind::Message, "429 Too Many Requests"},
        {TrackingFault::HtmlForJson, ApiError::Kind::Message, "/api/overlay/me: "},
        {TrackingFault::UnauthorizedInBody, ApiError::Kind::Unauthorized, ""},
        {TrackingFault::NotFound, ApiError::Kind::NotFound, ""},
        {TrackingFault::Oversize, ApiError::Kind::Message, ""},
        {TrackingFault::CutBody, ApiError::Kind::Message, ""},
        {TrackingFault::RedirectOffOrigin, ApiError::Kind::Message, "302 Found"},
    };
    for (const auto& c : cases) {
        fake_.set_fault("/api/overlay/me", c.fault);
        auto me = fetch_overlay_me(*client, fake_.origin(), "secret-token-xyz");
        ASSERT_FALSE(me.has_value()) << static_cast<int>(c.fault);
        EXPECT_EQ(me.error().kind, c.kind) << static_cast<int>(c.fault);
        EXPECT_NE(me.error().display().find(c.text_part), std::string::npos) << me.error().display();
        // Error texts end up in events and logs, so none of these failures may repeat the token
        // that was sent.
        EXPECT_EQ(me.error().display().find("secret-token-xyz"), std::string::npos);
    }
    // The redirect to another origin was not followed: nothing arrived there with the token.
    for (const auto& request : fake_.requests()) {
        // The other origin is recognised by its name: a followed redirect would be recorded with a
        // Host header that begins with localhost.
        if (request.header("host").starts_with("localhost")) {
            ADD_FAILURE() << "followed to another origin";
        }
    }
}

TEST_F(TrackingClientTest, SignOutOverAHeldPollPublishesAndMovesNothing) {
    sign_in_token();
    fake_.set_fault("/api/overlay/me", TrackingFault::Hold);
    client_->start_poller();
    ASSERT_TRUE(fake_.wait_for_requests("/api/overlay/me", 1));
    // The session ends while the poll's request is still unanswered at the fake. The answer is
    // released only afterwards, so it belongs to a session that no longer exists and has to be
    // dropped. The 300 ms give it time to arrive and do harm if it were not.
    ASSERT_TRUE(client_->end_session());
    fake_.clear_faults();
    fake_.release_all();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(outlets_.named(kDinoUpdateEvent).empty());
    std::lock_guard lock(moves_mutex_);
    EXPECT_TRUE(moves_.empty());
    EXPECT_FALSE(files_->load_token().has_value());
    auto session = client_->session_state();
    EXPECT_FALSE(session["loggedIn"]);
    // A late answer must not come back as the last update either. The token file is gone and
    // tracking is switched off in the settings, so nothing would start polling again.
    EXPECT_TRUE(session["lastUpdate"].is_null());
    EXPECT_FALSE(state_->settings->tree.lock()->at("vornpilot").at("enabled").get<bool>());
}

TEST_F(TrackingClientTest, TokenSignInByTextOrLink) {
    std::ostringstream log_text;
    // The sink writes into log_text by reference, so it is removed again before the text is read
    // and before the stream goes out of scope.
    auto sink = base::log::add_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text));
    fake_.add_token("tok-DISTINCTIVE-5150");
    (*state_->settings->tree.lock())["vornpilot"]["enabled"] = false;
    // Blank input and a token the service does not know give the same error, and neither leaves a
    // token file behind.
    EXPECT_EQ(client_->login_with_overlay_token("  ").error(), "invalid-token");
    EXPECT_EQ(client_->login_with_overlay_token("wrong-token").error(), "invalid-token");
    EXPECT_FALSE(files_->load_token().has_value());
    const std::string link = std::string("vorn-overlay://auth?token=") + thevorn_fakes::kTrackingToken + "&sid=99";
    // The link is given in quotes, as text may be pasted. They are stripped, and the sid in the
    // link, 99, becomes the stored Steam id.
    ASSERT_TRUE(client_->login_with_overlay_token("\"" + link + "\""));
    EXPECT_EQ(files_->load_token(), (OverlayToken{thevorn_fakes::kTrackingToken, "99"}));
    EXPECT_EQ(outlets_.named(kLoginOkEvent).size(), 1u);
    const auto tree = *state_->settings->tree.lock();
    EXPECT_TRUE(tree["vornpilot"]["enabled"].get<bool>());
    EXPECT_EQ(tree["vornpilot"]["auth_mode"], "token");
    // Nothing here calls start_poller, so this update shows that a successful sign-in starts
    // polling by itself.
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 1));
    client_->stop_poller();
    // A bare token takes the Steam id from the answer.
    ASSERT_TRUE(client_->login_with_overlay_token(thevorn_fakes::kTrackingToken));
    EXPECT_EQ(files_->load_token()->steam_id, thevorn_fakes::kTrackingSteamId);
    EXPECT_TRUE(client_->session_state()["loggedIn"]);
    client_->stop_poller();
    // A distinctive token through a failing service: neither the log nor the error holds it.
    fake_.set_fault("/api/overlay/me", TrackingFault::ServerError);
    // This token is valid, so the refusal comes from the server error alone. The token is passed
    // inside a link to check that the link is not copied into the error either.
    auto refused = client_->login_with_overlay_token("vorn-overlay://auth?token=tok-DISTINCTIVE-5150&sid=1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().find("DISTINCTIVE"), std::string::npos);
    fake_.clear_faults();
    ASSERT_TRUE(client_->login_with_overlay_token("tok-DISTINCTIVE-5150"));
    ASSERT_TRUE(wait_events(kDinoUpdateEvent, 3));
    client_->stop_poller();
    base::log::remove_sink(sink);
    EXPECT_EQ(log_text.str().find("DISTINCTIVE"), std::string::npos);
    EXPECT_EQ(log_text.str().find(thevorn_fakes::kTrackingToken), std::string::npos);
}

TEST_F(TrackingClientTest, CredentialFilesArePrivateAndUnreadableOnesAbsent) {
    ASSERT_TRUE(files_->save_token({"tok-distinct-123", ""}));
    struct stat info {};
    ASSERT_EQ(::stat(files_->token_path().c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and
    // write and gives nobody else any access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        std::ifstream in(files_->token_path(), std::ios::binary);
        // The raw bytes must not contain the token as text, while load_token below still gets it
        // back from the same file.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("tok-distinct-123"), std::string::npos);
    }
    EXPECT_EQ(files_->load_token(), (OverlayToken{"tok-distinct-123", ""}));
    // Plain JSON in its place reads as no token.
    {
        std::ofstream out(files_->token_path(), std::ios::trunc);
        out << R"({"token":"a","steam_id":"b"})";
    }
    EXPECT_FALSE(files_->load_token().has_value());
    // Losing the key must not block later saves: both cookies can be written and read back
    // afterwards. Removing an address that is not in the jar succeeds and changes nothing, so two
    // entries remain.
    keys_->lose_key();
    ASSERT_TRUE(files_->set_cookie("https://a", "vornpilot_player=x"));
    ASSERT_TRUE(files_->set_cookie("https://b", "vornpilot_player=y"));
    EXPECT_EQ(files_->cookie_for("https://a"), "vornpilot_player=x");
    ASSERT_TRUE(files_->remove_cookie("https://none"));
    EXPECT_EQ(files_->load_jar().size(), 2u);
    ASSERT_TRUE(files_->remove_cookie("https://a"));
    EXPECT_FALSE(files_->cookie_for("https://a").has_value());
    ASSERT_EQ(::stat(files_->jar_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Records: a missing or null "steam_id" is no token, a third key is ignored.
    EXPECT_FALSE(read_overlay_token(R"({"token":"a"})").has_value());
    EXPECT_FALSE(read_overlay_token(R"({"token":"a","steam_id":null})").has_value());
    // A repeated "token" makes the record invalid rather than letting one of the two win. An empty
    // "steam_id" is accepted although a null one is not, and the array form is read by position.
    EXPECT_FALSE(read_overlay_token(R"({"token":"a","token":"b","steam_id":""})").has_value());
    EXPECT_TRUE(read_overlay_token(R"({"token":"a","steam_id":"","x":1})").has_value());
    EXPECT_TRUE(read_overlay_token(R"(["a",""])").has_value());
}

TEST_F(TrackingClientTest, ConfigsThatStartNoThread) {
    struct Case {
        base::Json section;
    };
    // The first row is switched off and the second lacks a token. In the third "Token" with a
    // capital is not the token mode, and the empty domain leaves nothing to poll.
    const Case cases[] = {
        {{{"enabled", false}, {"auth_mode", "token"}}},
        {{{"enabled", true}, {"auth_mode", "token"}}},  // no token file
        {{{"enabled", true}, {"auth_mode", "Token"}, {"domain", ""}}},
    };
    for (const auto& c : cases) {
        (*state_->settings->tree.lock())["vornpilot"] = c.section;
        client_->start_poller();
    }
    std::this_thread::sleep_for(100ms);
    // One count covers all three rows, since any thread that had started would have sent a request
    // to the fake by now.
    EXPECT_EQ(fake_.requests().size(), 0u);
    // The second argument is the number of failures in a row. An interval of 2 is raised to the
    // minimum of 5, and 7.2 becomes 7.5. Three failures give 10 * 8 = 80, and nine would give
    // 5120, which is cut to 300.
    EXPECT_DOUBLE_EQ(poll_wait_seconds(2, 0), 5);
    EXPECT_DOUBLE_EQ(poll_wait_seconds(7.2, 0), 7.5);
    EXPECT_DOUBLE_EQ(poll_wait_seconds(10, 3), 80);
    EXPECT_DOUBLE_EQ(poll_wait_seconds(10, 9), 300);
}

}  // namespace
