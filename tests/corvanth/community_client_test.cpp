// The platform client behind the commands, in a headless application: the sign-in commands wait
// on the blocking pool while other calls are answered, announce "auth://changed" before their
// answer, and a deep link signs in only after the app handed out the sign-in address.
#include "app/community_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_binding.hpp"
#include "commands/blocking_pool.hpp"
#include "commands/dispatch.hpp"
#include "platform_fake.hpp"
#include "../app/headless_app.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace std::chrono_literals;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// Events and answers in the order they happened.
class Journal {
public:
    // The lock lets an event or an answer be added from another thread while the test thread
    // reads. The lines stand in the order in which their writers got the lock, and the tests on
    // announcing before answering rest on that order.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Gives a copy, so a test can index the lines after the lock is gone, even while more are
    // being added.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Looks from the first line on, and lines are never taken out: once a prefix has matched it
    // matches for the rest of the test. Waiting for a second answer of one command therefore needs
    // a longer prefix, such as "answer friends_api {" after an earlier "answer friends_api error".
    bool has_prefix(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.starts_with(prefix)) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class JournalEvents final : public store::PageEvents {
public:
    // Holds a reference, so the journal has to outlive this object and whoever shares it.
    explicit JournalEvents(Journal& journal) : journal_(journal) {}
    void emit(std::string_view name, const base::OrderedJson& payload) override {
        journal_.add("event " + std::string(name) + " " + payload.dump());
    }
    void emit(std::string_view name, const base::Json& payload) override {
        journal_.add("event " + std::string(name) + " " + payload.dump());
    }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { emit(name, payload); }
    // Leaves no line, as does the tray refresh, so a test may count the journal's lines exactly.
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}

private:
    Journal& journal_;
};

class CommunityClientTest : public ::testing::Test {
protected:
    // The fake is started before its origin is read into the site. A failed ASSERT here skips the
    // test's body but still runs TearDown, which is why TearDown checks the pool and the backend
    // before using them.
    void SetUp() override {
        ASSERT_TRUE(fake.start());
        dir = std::filesystem::temp_directory_path() /
              ("community_client_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        // A directory left by an earlier run under the same process id could hold a stored token;
        // each test begins with none.
        std::filesystem::remove_all(dir);
        tokens = std::make_shared<corvanth::PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        corvanth::PlatformSite site;
        site.base_url = fake.origin();
        site.request_timeout = 5s;
        auto auth = std::make_shared<corvanth::PlatformAuth>(site, tokens, base::system_clock());
        client = std::make_shared<app::CommunityClient>(
            std::make_shared<corvanth::PlatformSignIn>(auth, base::system_clock(), 500ms));
        events = std::make_shared<JournalEvents>(journal);

        commands::ServiceTable table;
        table.put<commands::CommunityServices>(client);
        table.put<commands::CommunityOrigin>(std::make_shared<commands::CommunityOrigin>(client->origin()));
        table.put<store::PageEvents>(events);
        pool = std::make_shared<commands::BlockingPool>("client-test");
        auto dispatcher = std::make_shared<commands::CommandDispatcher>(app::command_registry(), table, pool);
        shell::Builder builder;
        // The handler goes into the builder before the builder is moved into the started app.
        builder.invoke_handler(app::shell_command_handler(dispatcher));
        started = app_test::start_headless_app(std::move(builder));
        ASSERT_TRUE(started.app);
    }
    // Held requests are let go first, so no pool job still waits on the platform when the pool is
    // shut down. The answers left on the main loop are then delivered while the journal and the
    // app still exist, and the fake stops after that.
    void TearDown() override {
        fake.release_all();
        if (pool) pool->shutdown();
        if (started.backend) started.backend->run_pending();
        fake.stop();
        std::filesystem::remove_all(dir);
    }

    // The page's call; its answer is journalled as "answer {command} {text or error}".
    void invoke(const std::string& command, base::Json payload) {
        // The responder writes into this fixture's journal whenever the answer comes, possibly
        // after this call has returned. A failure gets "error " before its text, as in "answer
        // friends_api error LOGIN_REQUIRED".
        started.app->handle_invoke(shell::Invocation{"main", command, std::move(payload)},
                                   shell::Responder([this, command](base::Result<std::string> answer) {
                                       journal.add("answer " + command + " " + (answer ? *answer : "error " + answer.error()));
                                   }));
    }
    // Runs the main loop's work on the test's own thread until the line is there, and sleeps a
    // millisecond only when nothing was pending. A line journalled earlier gives true at once;
    // false means the deadline passed.
    bool run_until(const std::string& prefix, std::chrono::milliseconds wait = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!journal.has_prefix(prefix)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (started.backend->run_pending() == 0) std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Members are destroyed from the last to the first, so the app and the pool go before the
    // events and the journal they write to.
    PlatformFake fake;
    std::filesystem::path dir;
    std::shared_ptr<corvanth::PlatformTokenStore> tokens;
    std::shared_ptr<app::CommunityClient> client;
    Journal journal;
    std::shared_ptr<JournalEvents> events;
    std::shared_ptr<commands::BlockingPool> pool;
    app_test::HeadlessApp started;
};

TEST_F(CommunityClientTest, SyncCommandIsAnsweredWhileTheAuthStateWaits) {
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    fake.set_fault("/auth/desktop/me", PlatformFault::Hold);
    invoke("corvanth_auth_state", base::Json{{"forceRefresh", true}});
    // Waits until the request has reached the platform: from here on the first command is surely
    // stuck in its blocking call, and the second is sent against that.
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 1));
    invoke("corvanth_login_url", base::Json::object());
    ASSERT_TRUE(run_until("answer corvanth_login_url"));
    // Were the held command run on the main loop, the sign-in address could not have been answered
    // before it.
    EXPECT_FALSE(journal.has_prefix("answer corvanth_auth_state"));
    fake.release_all();
    ASSERT_TRUE(run_until("answer corvanth_auth_state"));
    const auto lines = journal.lines();
    EXPECT_TRUE(lines.back().starts_with(R"(answer corvanth_auth_state {"loggedIn":true,"guildMember":true,)"))
        << lines.back();
}

TEST_F(CommunityClientTest, ExchangeAndLogoutAnnounceBeforeTheyAnswer) {
    invoke("corvanth_exchange_code", base::Json{{"code", fake.issue_code(PlatformUser::NonMember)}});
    ASSERT_TRUE(run_until("answer corvanth_exchange_code"));
    invoke("corvanth_logout", base::Json::object());
    ASSERT_TRUE(run_until("answer corvanth_logout"));
    invoke("corvanth_exchange_code", base::Json{{"code", "unknown"}});
    // The prefix includes "error" because the first exchange already left an "answer
    // corvanth_exchange_code" line, which would end the wait at once.
    ASSERT_TRUE(run_until("answer corvanth_exchange_code error"));
    const auto lines = journal.lines();
    // Two lines for the sign-in, two for the sign-out and one for the refused code: an exchange
    // that fails announces nothing.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with(R"(event auth://changed {"loggedIn":true,"guildMember":true,)")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(R"(answer corvanth_exchange_code {"loggedIn":true,)")) << lines[1];
    EXPECT_EQ(lines[2],
              R"(event auth://changed {"loggedIn":false,"guildMember":false,"onCorvanthServer":false,"user":null,"error":null})");
    EXPECT_EQ(lines[3], "answer corvanth_logout null");
    EXPECT_EQ(lines[4], R"(answer corvanth_exchange_code error {"error":"invalid_code"})");
    EXPECT_FALSE(tokens->load_platform_token());
}

TEST_F(CommunityClientTest, FriendsApiGoesThroughTheProxyAndFeaturesWaitForTheState) {
    invoke("friends_api", base::Json{{"method", "GET"}, {"path", "/api/me/friends"}});
    ASSERT_TRUE(run_until("answer friends_api"));
    EXPECT_EQ(journal.lines().back(), "answer friends_api error LOGIN_REQUIRED");
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    invoke("friends_api", base::Json{{"method", "GET"}, {"path", "/api/me/friends"}});
    ASSERT_TRUE(run_until("answer friends_api {"));
    // One request after two calls: the call without a token was refused before it reached the
    // platform.
    EXPECT_EQ(fake.request_count("/api/me/friends"), 1u);
    for (const char* command : {"corvanth_features", "corvanth_dino_state", "get_feed_history", "pergaminos_catalog",
                                "corvanth_refresh_live", "feed_send_test"}) {
        invoke(command, base::Json::object());
        ASSERT_TRUE(run_until(std::string("answer ") + command));
        EXPECT_EQ(journal.lines().back(), std::string("answer ") + command + " error not-implemented: " + command);
    }
}

TEST_F(CommunityClientTest, WithoutTheStateOnlyTheSignInIsBound) {
    // Asks the registry which commands lack a service among those the running app itself offers,
    // without invoking any of them.
    const auto pending = app::command_registry()->not_implemented(app::app_services(*started.app));
    const auto listed = [&](std::string_view name) {
        return std::find(pending.begin(), pending.end(), name) != pending.end();
    };
    for (const char* built : {"corvanth_auth_state", "corvanth_exchange_code", "corvanth_logout",
                              "corvanth_login_url", "friends_api"}) {
        EXPECT_FALSE(listed(built)) << built;
    }
    for (const char* waiting : {"corvanth_corv_chat", "corvanth_features", "corvanth_garage", "corvanth_garage_action",
                                "corvanth_graveyard", "corvanth_graveyard_action", "corvanth_refresh_live",
                                "corvanth_refresh_storage", "corvanth_storage_action", "pergaminos_catalog",
                                "pergaminos_page", "corvanth_dino_state", "get_feed_history", "feed_send_test"}) {
        EXPECT_TRUE(listed(waiting)) << waiting;
    }
}

TEST_F(CommunityClientTest, DeepLinkSignsInOnlyAfterTheAppStartedIt) {
    // Each call issues a new code, so the second link does not depend on what became of the first
    // one's code.
    const auto link = [&] {
        return base::Json::array({std::string(thevorn_fakes::kDeepLinkAuthPrefix) + fake.issue_code(PlatformUser::Member)});
    };
    app::handle_deep_links(*started.app, link(), client, events);
    // Nothing can be waited for when nothing should happen; the pause gives a wrongly started
    // exchange time to reach the fake.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fake.request_count("/auth/desktop/token"), 0u);
    EXPECT_TRUE(journal.lines().empty());

    invoke("corvanth_login_url", base::Json::object());
    ASSERT_TRUE(run_until("answer corvanth_login_url"));
    // The link comes back to a main window that was minimised meanwhile: it is brought back.
    auto* main = dynamic_cast<shell::headless::HeadlessWindow*>(started.app->window("main").get());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->hide());
    main->minimized = true;
    main->focused = false;
    app::handle_deep_links(*started.app, link(), client, events);
    // The window is checked right after the call, without running the loop: it is brought back at
    // once, while the exchange is still awaited below.
    EXPECT_FALSE(main->minimized);
    EXPECT_TRUE(main->is_visible());
    EXPECT_TRUE(main->focused);
    ASSERT_TRUE(run_until("event auth://changed"));
    EXPECT_EQ(fake.request_count("/auth/desktop/token"), 1u);
    // By the time the change is announced the new token can already be read from the store.
    EXPECT_EQ(tokens->load_platform_token(), fake.last_token());
}

}  // namespace
