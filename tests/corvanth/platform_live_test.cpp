// The platform's live dinosaur, storage and feed in the program, against the loopback fake with
// a recording outlet: what an answer moves and emits, the account it belongs to, the watcher's
// rhythm on a manual clock and the feed poller's steps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvanth_live/feed_poller.hpp"
#include "corvanth_live/live_dino_watcher.hpp"
#include "corvanth_live/platform_live.hpp"
#include "platform/user_data.hpp"
#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace std::chrono_literals;
using thevorn_fakes::CannedAnswer;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// Records what the program sends to its pages, as name and serialized payload in order of arrival.
// The lock is needed because a fetch can emit from its own thread while the test thread reads.
class Outlet final : public store::PageEvents {
public:
    void emit(std::string_view name, const base::OrderedJson& payload) override { add(name, payload.dump()); }
    void emit(std::string_view name, const base::Json& payload) override { add(name, payload.dump()); }
    // Direct and ordinary emits land in the same list, so the tests cannot tell them apart.
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { add(name, payload.dump()); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}

    // Returns a copy made under the lock, so callers can walk it while further events arrive.
    std::vector<std::pair<std::string, std::string>> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Filters the copy from seen() and takes no lock itself; std::mutex is not recursive, so
    // holding it across that call would deadlock.
    std::vector<std::string> of(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [event, payload] : seen()) {
            if (event == name) out.push_back(payload);
        }
        return out;
    }

private:
    void add(std::string_view name, std::string payload) {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(std::string(name), std::move(payload));
    }
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

// One recorded map move. Latitude arrives as x and longitude as y, and the heading may be missing.
struct Move {
    double x, y, z;
    std::optional<double> heading;
};

// Builds a PlatformLive around the fake server, a real token store in a temporary directory, and
// test-owned settings, clock and outlet. The program object receives pointers to several of these
// members, so it is declared after them and destroyed before them.
class PlatformLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.start());
        fake.live().set_clock_seconds(20.0);  // growth 0.5: the 45 % alert is due
        // Test name and process id make the directory unique, so tests running in parallel do not
        // share tokens or feed state. Removing it first clears what an earlier process with the
        // same id may have left.
        dir = std::filesystem::temp_directory_path() /
              ("platform_live_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        tokens = std::make_shared<corvanth::PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        corvanth_live::PlatformLiveEnv env;
        env.site.base_url = fake.origin();
        env.site.request_timeout = 5s;
        // The token is loaded together with its generation. Comparing that with the current
        // generation after a request shows whether the account changed meanwhile.
        env.load_token = [this] { return tokens->load_with_generation(); };
        env.token_generation = [this] { return tokens->generation(); };
        // Settings are read anew on each call, so set_settings takes effect from the next refresh
        // without rebuilding anything.
        env.settings = [this] {
            std::lock_guard lock(mutex);
            return corvanth::read_live_settings(settings);
        };
        env.events = outlet;
        // May run on a thread that is fetching, hence the same mutex that move_count uses.
        env.move_to = [this](double x, double y, double z, std::optional<double> heading) {
            std::lock_guard lock(mutex);
            moves.push_back({x, y, z, heading});
        };
        env.board = &board;
        env.clock = &clock;
        env.ids = &ids;
        live = std::make_shared<corvanth_live::PlatformLive>(std::move(env));
    }
    void TearDown() override {
        // Held requests are let go before the server stops, so that none is still waiting for an
        // answer at shutdown.
        fake.release_all();
        fake.stop();
        std::filesystem::remove_all(dir);
    }
    // The assertion returns only from this helper; a failed save marks the test as failed but does
    // not stop the caller.
    void sign_in() { ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member))); }
    void set_settings(base::Json value) {
        std::lock_guard lock(mutex);
        settings = std::move(value);
    }
    std::size_t move_count() {
        std::lock_guard lock(mutex);
        return moves.size();
    }

    PlatformFake fake;
    std::filesystem::path dir;
    std::shared_ptr<corvanth::PlatformTokenStore> tokens;
    std::shared_ptr<Outlet> outlet = std::make_shared<Outlet>();
    vornpilot::DinoBoard board;
    // Stands still at 1,700,000,000 s, so snapshots always carry 1700000000000 ms and can be
    // compared as whole strings.
    base::ManualClock clock{base::WallTime{} + 1700000000s};
    corvanth::FeedIdSequence ids;
    std::mutex mutex;
    // An empty object means defaults, under which the map follows the dinosaur and the feed is on.
    base::Json settings = base::Json::object();
    std::vector<Move> moves;
    std::shared_ptr<corvanth_live::PlatformLive> live;
};

TEST_F(PlatformLiveTest, AnAnswerMovesTheMapPublishesAlertsAndIsKept) {
    EXPECT_EQ(live->platform_snapshot().serialize().dump(), R"({"live":null,"storage":null,"fetchedAtMs":1700000000000})");
    EXPECT_FALSE(live->refresh_live_dino(corvanth_live::live_fetch_full()));  // signed out: nothing sent
    EXPECT_EQ(fake.request_count("/api/me/live-dino"), 0u);

    sign_in();
    const auto fetched = live->refresh_live_dino(corvanth_live::live_fetch_full());
    ASSERT_TRUE(fetched.has_value());
    ASSERT_EQ(move_count(), 1u);
    // The fake computes its position from its clock, so the same 20 seconds give the exact numbers
    // the move must carry.
    const auto [lat, lon] = thevorn_fakes::PlatformLiveFake::walk_position(20.0);
    EXPECT_DOUBLE_EQ(moves[0].x, lat);
    EXPECT_DOUBLE_EQ(moves[0].y, lon);
    EXPECT_DOUBLE_EQ(moves[0].z, 1200.0);
    ASSERT_TRUE(moves[0].heading.has_value());
    ASSERT_EQ(outlet->of("dino://update").size(), 1u);
    EXPECT_NE(outlet->of("dino://update")[0].find(R"("dinoName":"Tyrannosaurus")"), std::string::npos);
    const auto feed = outlet->of("feed://events");
    // Growth 0.5 is past 45 %, so the first answer raises that alert at once, and it enters the
    // history with the sequence's first id.
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_NE(feed[0].find("Crecimiento 45%"), std::string::npos);
    EXPECT_EQ(live->feed_history().size(), 1u);
    EXPECT_EQ(live->feed_history()[0]["id"], corvanth::kFirstFeedEventId);

    // A fast answer is completed from the kept dinosaur; the command's answer stays as fetched.
    const auto fast = live->refresh_live_dino(corvanth_live::live_fetch_fast());
    ASSERT_TRUE(fast.has_value());
    EXPECT_FALSE(fast->dinosaur->prime_data.has_value());
    const auto snapshot = live->platform_snapshot();
    ASSERT_TRUE(snapshot.live.has_value());
    // The kept copy still has the prime data of the full answer, although the fast answer returned
    // above has none.
    EXPECT_TRUE(snapshot.live->dinosaur->prime_data.has_value());

    // With both switches off the third answer moves nothing and publishes no alert, but the
    // dinosaur update still goes out: two moves, three updates.
    set_settings(base::Json::parse(R"({"corvanth":{"use_map_position":false},"feed":{"enabled":false}})"));
    fake.live().set_clock_seconds(70.0);  // 70 %: used up while the feed is off
    ASSERT_TRUE(live->refresh_live_dino(corvanth_live::live_fetch_full()));
    EXPECT_EQ(move_count(), 2u);
    EXPECT_EQ(outlet->of("dino://update").size(), 3u);
    EXPECT_EQ(outlet->of("feed://events").size(), 1u);
    set_settings(base::Json::object());
    // The 70 % alert was marked as used while the feed was off, so switching the feed back on does
    // not bring it late. The map follows again, which makes the third move.
    ASSERT_TRUE(live->refresh_live_dino(corvanth_live::live_fetch_full()));
    EXPECT_EQ(outlet->of("feed://events").size(), 1u);

    // A failed fetch leaves the kept answer.
    fake.set_answer("/api/me/live-dino", CannedAnswer{500, "<html>\nx</html>", "text/html"});
    EXPECT_FALSE(live->refresh_live_dino(corvanth_live::live_fetch_full()));
    EXPECT_TRUE(live->platform_snapshot().live.has_value());

    // So does an answer with bytes that are not UTF-8: nothing of it is taken or announced.
    const auto kept = live->platform_snapshot().serialize()["live"].dump();
    const auto updates = outlet->of("dino://update").size();
    // 0xFF never occurs in UTF-8. The coordinates are otherwise good, so reading the answer
    // leniently would move the map and replace the kept dinosaur.
    fake.set_answer("/api/me/live-dino",
                    CannedAnswer{200, "{\"online\":true,\"inGame\":true,\"hasLiveDino\":false,\"lat\":1,\"long\":2,"
                                      "\"message\":\"sin dinosaurio \xFF\"}"});
    EXPECT_FALSE(live->refresh_live_dino(corvanth_live::live_fetch_full()));
    EXPECT_EQ(live->platform_snapshot().serialize()["live"].dump(), kept);
    EXPECT_EQ(outlet->of("dino://update").size(), updates);
    // Three moves in all: the first full answer, the fast one, and the full one after the settings
    // were restored. The answer with the map switched off and the two failed ones add none.
    EXPECT_EQ(move_count(), 3u);
}

// The poller's path does what a refresh does with the answer, keeping none of it itself.
TEST_F(PlatformLiveTest, APollAppliesTheAnswerAsARefreshDoes) {
    // A poll returns nothing, so this test sees its results only through moves, events and the
    // snapshot.
    live->poll_live_dino(corvanth_live::live_fetch_full());  // signed out: nothing asked
    EXPECT_EQ(fake.request_count("/api/me/live-dino"), 0u);
    EXPECT_TRUE(outlet->of("dino://update").empty());

    sign_in();
    live->poll_live_dino(corvanth_live::live_fetch_full());
    EXPECT_EQ(move_count(), 1u);
    ASSERT_EQ(outlet->of("dino://update").size(), 1u);
    EXPECT_EQ(outlet->of("feed://events").size(), 1u);
    const auto full = live->platform_snapshot();
    ASSERT_TRUE(full.live.has_value());
    EXPECT_TRUE(full.live->dinosaur->prime_data.has_value());

    // A fast answer is completed from the kept dinosaur, as with a refresh.
    live->poll_live_dino(corvanth_live::live_fetch_fast());
    ASSERT_EQ(outlet->of("dino://update").size(), 2u);
    // The emitted update is built from the completed dinosaur: an empty quest list here would mean
    // that the bare fast answer had been sent to the page.
    EXPECT_EQ(outlet->of("dino://update")[1].find(R"("primeQuests":[])"), std::string::npos);
    const auto fast = live->platform_snapshot();
    ASSERT_TRUE(fast.live.has_value());
    EXPECT_TRUE(fast.live->dinosaur->prime_data.has_value());

    fake.set_answer("/api/me/live-dino", CannedAnswer{500, "<html>\nx</html>", "text/html"});
    // A failed poll is silent: no third update, and the last good answer stays.
    live->poll_live_dino(corvanth_live::live_fetch_full());
    EXPECT_EQ(outlet->of("dino://update").size(), 2u);
    EXPECT_TRUE(live->platform_snapshot().live.has_value());
}

TEST_F(PlatformLiveTest, StorageIsKeptAndAnnounced) {
    sign_in();
    ASSERT_TRUE(live->sync_storage(true));
    ASSERT_TRUE(live->sync_storage(false));
    // Every successful read is announced, without comparing it to the kept storage, so a page that
    // asks for a sync gets an event even when nothing changed.
    EXPECT_EQ(outlet->of("corvanth://storage").size(), 2u);  // also when equal
    // The slots are missing, so the read fails as a whole; the two kept slots survive instead of
    // being emptied.
    fake.set_answer("/api/me/storage", CannedAnswer{200, R"({"capacity":2})"});
    EXPECT_FALSE(live->sync_storage(false));
    EXPECT_EQ(outlet->of("corvanth://storage").size(), 2u);
    const auto snapshot = live->platform_snapshot().serialize();
    EXPECT_EQ(snapshot["storage"]["slots"].size(), 2u);
    // Storage and dinosaur are kept separately: reading one leaves the other null.
    EXPECT_EQ(snapshot["live"], nullptr);
}

// An answer belongs to the account that asked for it. Signing out while requests are under way
// must make their results vanish: no return value, no move, no event.
TEST_F(PlatformLiveTest, ASignOutWhileTheAnswerIsHeldDropsIt) {
    sign_in();
    // Leaves something kept and announced, so the test can show later that the sign-out also
    // clears old storage. It is also the first storage request, which is why the wait below asks
    // for two.
    ASSERT_TRUE(live->sync_storage(false));
    fake.set_fault("/api/me/live-dino", PlatformFault::Hold);
    fake.set_fault("/api/me/storage", PlatformFault::Hold);
    // Written by the two threads and read only after both joins, so no lock is needed.
    std::optional<corvanth::LiveDinoPayload> answered;
    std::optional<corvanth::StoragePayload> stored;
    std::thread fetch([&] { answered = live->refresh_live_dino(corvanth_live::live_fetch_full()); });
    std::thread read([&] { stored = live->sync_storage(false); });
    // Both requests must have reached the server before the token goes; otherwise a fetch might
    // find itself signed out and send nothing, and the test would pass without proving anything.
    ASSERT_TRUE(fake.wait_for_requests("/api/me/live-dino", 1));
    ASSERT_TRUE(fake.wait_for_requests("/api/me/storage", 2));
    ASSERT_TRUE(tokens->delete_platform_token());
    fake.release_all();
    fetch.join();
    read.join();
    EXPECT_FALSE(answered.has_value());
    EXPECT_FALSE(stored.has_value());
    EXPECT_EQ(move_count(), 0u);
    EXPECT_TRUE(outlet->of("dino://update").empty());
    EXPECT_TRUE(outlet->of("feed://events").empty());
    EXPECT_EQ(outlet->of("corvanth://storage").size(), 1u);
    // The next account never sees the former one's storage.
    sign_in();
    // The first 29 characters run up to the opening quote of the next key, so the time that
    // follows plays no part.
    EXPECT_EQ(live->platform_snapshot().serialize().dump().substr(0, 29), R"({"live":null,"storage":null,")");
}

// The watcher with recorded workers: each started worker runs at once unless held.
class WatcherTest : public PlatformLiveTest {
protected:
    // Builds the watcher with counters in place of real threads and account requests. Call it
    // before ticks(), which uses the watcher.
    void make_watcher() {
        corvanth_live::WatcherEnv env;
        env.live = live;
        env.fetch_auth_state = [this] {
            auth_fetches += 1;
            return auth;
        };
        env.game_running = [this] { return game; };
        // Stands in for starting a thread: false means that it could not start. Otherwise the
        // start is noted with its tick and the body runs before the tick returns, unless a fast
        // worker is held for the test to run later.
        env.spawn = [this](std::string name, std::function<void()> body) {
            if (refuse_spawn) return false;
            starts.push_back(name + "@" + std::to_string(tick_no));
            if (hold_fast && name == "live_dino_fast_worker") {
                held.push_back(std::move(body));
            } else {
                body();
            }
            return true;
        };
        env.clock = &clock;
        watcher = std::make_unique<corvanth_live::LiveDinoWatcher>(std::move(env));
    }
    // The tick number rises before the call, so the first tick is 1. The clock is not moved: the
    // rhythm comes from the count of ticks alone.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            ++tick_no;
            watcher->tick();
        }
    }
    // Turns entries such as "live_dino_fast_worker@4" back into 4 by skipping the name and the @
    // sign.
    std::vector<int> started(const std::string& name) const {
        std::vector<int> at;
        for (const auto& s : starts) {
            if (s.starts_with(name + "@")) at.push_back(std::stoi(s.substr(name.size() + 1)));
        }
        return at;
    }

    corvanth::AuthState auth;
    bool game = true;
    bool hold_fast = false;
    bool refuse_spawn = false;
    int auth_fetches = 0;
    int tick_no = 0;
    std::vector<std::string> starts;
    std::vector<std::function<void()>> held;
    std::unique_ptr<corvanth_live::LiveDinoWatcher> watcher;
};

TEST_F(WatcherTest, RhythmInGame) {
    sign_in();
    make_watcher();
    ticks(31);
    // Fast fetches come every third tick and full ones every sixth, both from the first, so on
    // ticks 1, 7, 13 and so on both start together.
    EXPECT_EQ(started("live_dino_fast_worker"), (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31}));
    EXPECT_EQ(started("live_dino_full_worker"), (std::vector<int>{1, 7, 13, 19, 25, 31}));
    EXPECT_EQ(fake.request_count("/api/me/storage"), 1u);  // the 30th tick
    // Game running, not on the server: the auth state on the first tick, then every fifth.
    EXPECT_EQ(auth_fetches, 7);
    EXPECT_EQ(outlet->of("auth://changed").size(), 7u);
}

TEST_F(WatcherTest, ASlowFetchSkipsItsDueTicks) {
    sign_in();
    hold_fast = true;
    make_watcher();
    // The fast worker of tick 1 is still under way at ticks 4 and 7, so those turns are dropped
    // and not queued.
    ticks(8);
    EXPECT_EQ(started("live_dino_fast_worker"), (std::vector<int>{1}));
    EXPECT_TRUE(watcher->in_flight(corvanth_live::LiveFetchKind::Fast));
    // Running the held body finishes the fetch and clears the mark. Ticks 9 and 10 follow, and the
    // start falls on 10, the next regular turn: a missed one is not made up at 9.
    held.front()();
    EXPECT_FALSE(watcher->in_flight(corvanth_live::LiveFetchKind::Fast));
    ticks(2);
    EXPECT_EQ(started("live_dino_fast_worker"), (std::vector<int>{1, 10}));
}

TEST_F(WatcherTest, OnTheServerNoGameIsNeededAndOutOfGameTheStateIsAskedTwice) {
    sign_in();
    game = false;
    make_watcher();
    ticks(1);
    // Without the game running the very first tick asks twice and announces both answers, yet
    // starts no fetch.
    EXPECT_EQ(auth_fetches, 2);
    EXPECT_EQ(outlet->of("auth://changed").size(), 2u);
    EXPECT_TRUE(starts.empty());
    ticks(59);
    EXPECT_EQ(auth_fetches, 2);
    EXPECT_TRUE(starts.empty());

    // Sixty ticks after the last refresh the state says: on the server. No game needed now.
    auth.on_corvanth_server = true;
    // The state is asked before the decision to fetch, so both workers start on tick 61 itself. It
    // is also a regular turn for both: 1 + 20 × 3 and 1 + 10 × 6.
    ticks(1);
    EXPECT_EQ(auth_fetches, 3);
    EXPECT_EQ(started("live_dino_fast_worker"), (std::vector<int>{61}));
    EXPECT_EQ(started("live_dino_full_worker"), (std::vector<int>{61}));
}

TEST_F(WatcherTest, SwitchedOffSignedOutAndAThreadThatCannotStart) {
    sign_in();
    set_settings(base::Json::parse(R"({"corvanth":{"dino_enabled":false}})"));
    make_watcher();
    // Thirty ticks reach the one on which storage would be read, so this shows that the switch
    // stops that too. The auth state is still refreshed.
    ticks(30);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(fake.request_count("/api/me/storage"), 0u);
    EXPECT_GT(auth_fetches, 0);

    set_settings(base::Json::object());
    // Tick 31 is due but its thread cannot start. The in-flight mark must be taken back, because
    // nothing would ever clear it and later fetches would be skipped for good.
    refuse_spawn = true;
    ticks(1);
    EXPECT_FALSE(watcher->in_flight(corvanth_live::LiveFetchKind::Fast));
    EXPECT_FALSE(watcher->in_flight(corvanth_live::LiveFetchKind::Full));
    refuse_spawn = false;
    // Covers ticks 32 to 34. The failed start is not tried again at 32; it waits for the regular
    // turn at 34.
    ticks(3);
    EXPECT_EQ(started("live_dino_fast_worker"), (std::vector<int>{34}));

    ASSERT_TRUE(tokens->delete_platform_token());
    // The count is compared before and after because earlier ticks already raised it; signed out,
    // ten ticks add neither an auth request nor a fast worker.
    const int before = auth_fetches;
    ticks(10);
    EXPECT_EQ(auth_fetches, before);
    EXPECT_EQ(started("live_dino_fast_worker"), (std::vector<int>{34}));
    sign_in();
    ticks(4);
    EXPECT_EQ(auth_fetches, before);  // the first four ticks after a sign-in refresh nothing
    ticks(1);
    EXPECT_EQ(auth_fetches, before + 1);
}

class FeedPollerTest : public PlatformLiveTest {
protected:
    // Builds a poller with scripted answers. Calling it again replaces the poller but keeps the
    // state file, which is how a restart is played.
    void make_poller() {
        corvanth_live::FeedPollerEnv env;
        env.live = live;
        env.state_file = dir / "roaming" / corvanth_live::kFeedStateFile;
        env.game_running = [this] { return game; };
        env.main_window_exists = [this] { return main_window; };
        // Takes the place of the network: notes which cursor and since were asked for, then hands
        // out the next answer in order. An empty queue acts as a server error.
        env.fetch = [this](const corvanth::PlatformSite&, std::string_view, std::uint64_t after,
                           std::uint64_t since) -> base::Result<base::Json> {
            asked.emplace_back(after, since);
            if (answers.empty()) return base::fail("feed HTTP 500 Internal Server Error");
            auto next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
        env.clock = &clock;
        poller = std::make_unique<corvanth_live::FeedPoller>(std::move(env));
    }

    bool game = false;
    bool main_window = true;
    std::vector<base::Json> answers;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    std::unique_ptr<corvanth_live::FeedPoller> poller;
};

TEST_F(FeedPollerTest, CursorSinceAndHistory) {
    sign_in();
    base::Json many = base::Json::array();
    for (int i = 0; i < 150; ++i) many.push_back({{"n", i}});
    // The first answer sets cursor 40 and since 1700. The second gives 35, which is lower, so the
    // next request starts from 0 and not from 35; without a server time, since stays 1700. The
    // third sets cursor 7 and has no events.
    answers = {base::Json{{"cursor", 40}, {"serverTime", 1700}, {"events", base::Json::array()}},
               base::Json{{"cursor", 35}, {"events", many}}, base::Json{{"cursor", 7}}};
    make_poller();
    EXPECT_EQ(poller->step(), 10s);
    EXPECT_EQ(poller->step(), 10s);
    EXPECT_EQ(poller->step(), 10s);
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {40, 1700}, {0, 1700}}));
    const auto history = live->feed_history();
    // All 150 events are published in a single emit, but the history keeps the newest 100, so
    // numbers 0 to 49 drop out and 50 comes first. Answers without events publish nothing.
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(history.front()["n"], 50);
    ASSERT_EQ(outlet->of("feed://events").size(), 1u);
    EXPECT_EQ(base::Json::parse(outlet->of("feed://events")[0]).size(), 150u);

    // A failure waits 60 s and keeps cursor and since; a new poller reads since from the file.
    EXPECT_EQ(poller->step(), 60s);
    EXPECT_EQ(poller->cursor(), 7u);
    // The new poller is built before the assignment destroys the old one, so since must already
    // have been written during a step, not on destruction.
    make_poller();
    EXPECT_EQ(poller->since(), 1700u);
}

// Signed out, without a window or game, or with the feed switched off, a step returns the ordinary
// 10 s and not the 60 s of a failure, so polling resumes soon after the condition ends.
TEST_F(FeedPollerTest, NoRequestSignedOutOffOrWithoutWindows) {
    make_poller();
    EXPECT_EQ(poller->step(), 10s);
    sign_in();
    main_window = false;
    EXPECT_EQ(poller->step(), 10s);
    main_window = true;
    set_settings(base::Json::parse(R"({"feed":{"enabled":false}})"));
    EXPECT_EQ(poller->step(), 10s);
    EXPECT_TRUE(asked.empty());
    // feed_send_test publishes whatever the setting says.
    live->feed_send_test();
    EXPECT_EQ(live->feed_history().size(), 8u);
}

TEST_F(FeedPollerTest, ThePlatformFeedThroughTheFake) {
    sign_in();
    fake.live().set_feed_events(3);
    // No fetch function is set here, so the poller uses its real request against the fake. This
    // covers the path and parsing that the scripted answers pass over.
    corvanth_live::FeedPollerEnv env;
    env.live = live;
    env.state_file = dir / "feed_state.json";
    env.main_window_exists = [] { return true; };
    corvanth_live::FeedPoller poller(std::move(env));
    EXPECT_EQ(poller.step(), 10s);
    // Three events move the cursor to 3, and all of them enter the history through the same
    // PlatformLive that publishes dinosaur alerts.
    EXPECT_EQ(poller.cursor(), 3u);
    EXPECT_EQ(live->feed_history().size(), 3u);
    fake.set_fault("/api/me/feed", PlatformFault::ServerErrorEmpty);
    EXPECT_EQ(poller.step(), 60s);
}

}  // namespace
