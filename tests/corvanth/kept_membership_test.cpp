// The access tests the shell's threads ask without waiting: answered from the kept auth state
// alone (no request, whatever the token file holds), refreshed in the background when the kept
// signed-in state has aged past its minute and at each "auth://changed".
#include "app/kept_membership.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/clipboard_poller.hpp"
#include "platform_fake.hpp"
#include "../app/headless_app.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace std::chrono_literals;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

class KeptMembershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.start());
        dir = std::filesystem::temp_directory_path() /
              ("kept_membership_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        tokens = std::make_shared<corvanth::PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        corvanth::PlatformSite site;
        site.base_url = fake.origin();
        site.request_timeout = 5s;
        auth = std::make_shared<corvanth::PlatformAuth>(site, tokens, clock);
        client = std::make_shared<app::CommunityClient>(std::make_shared<corvanth::PlatformSignIn>(auth, clock, 500ms));
        kept = std::make_shared<app::KeptMembership>(client);
    }
    void TearDown() override {
        fake.stop();
        std::filesystem::remove_all(dir);
    }
    // Many quick asks, as a 250 ms tick would make them.
    void ask_many(bool member, bool on_server) {
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(kept->is_guild_member(), member);
            ASSERT_EQ(kept->is_on_corvanth_server(), on_server);
        }
    }
    bool wait_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    PlatformFake fake;
    base::ManualClock clock;
    std::filesystem::path dir;
    std::shared_ptr<corvanth::PlatformTokenStore> tokens;
    std::shared_ptr<corvanth::PlatformAuth> auth;
    std::shared_ptr<app::CommunityClient> client;
    std::shared_ptr<app::KeptMembership> kept;
};

TEST_F(KeptMembershipTest, AnswersFromTheKeptStateAndNeverAsksTheMainThreadsWay) {
    // A stored token but nothing asked yet: no, and still no request.
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    ask_many(false, false);
    EXPECT_TRUE(fake.requests().empty());

    // The page's read keeps the answer; the tests then say yes without a request of their own.
    ASSERT_TRUE(auth->fetch_auth_state(false).guild_member);
    ask_many(true, true);
    clock.advance(59900ms);
    ask_many(true, true);
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 1u);

    // Sign-out clears the kept state: no at once, without asking.
    ASSERT_TRUE(client->logout());
    ask_many(false, false);
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 1u);
}

TEST_F(KeptMembershipTest, NonMemberOnTheServerIsOnlyOnTheServer) {
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::NonMember)));
    const auto state = auth->fetch_auth_state(false);
    ASSERT_TRUE(state.logged_in);
    EXPECT_EQ(kept->is_guild_member(), false);
    EXPECT_EQ(kept->is_on_corvanth_server(), state.on_corvanth_server);
}

TEST_F(KeptMembershipTest, AnAgedSignedInStateAnswersAndIsRefreshedOnceInTheBackground) {
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    ASSERT_TRUE(auth->fetch_auth_state(false).guild_member);
    fake.set_fault("/auth/desktop/me", PlatformFault::Hold);
    clock.advance(60s);
    // The last known answer stands while the platform is asked again, once however often we ask.
    ask_many(true, true);
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 2));
    std::this_thread::sleep_for(100ms);
    ask_many(true, true);
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 2u);
    // The answer is kept fresh again: the asks that came meanwhile send nothing more.
    fake.clear_faults();
    fake.release_all();
    ASSERT_TRUE(wait_until([&] { return auth->cached_state().has_value(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 2u);

    // A minute on, the member has left the guild: the platform's refusal reaches the tests.
    fake.set_fault("/auth/desktop/me", PlatformFault::GuildRequired);
    clock.advance(60s);
    EXPECT_TRUE(kept->is_guild_member());
    ASSERT_TRUE(wait_until([&] { return !kept->is_guild_member(); }));
    EXPECT_FALSE(kept->is_on_corvanth_server());
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 3u);
    EXPECT_FALSE(tokens->load_platform_token());
}

TEST_F(KeptMembershipTest, WithoutAUsableTokenFileNobodyIsAMemberAtOnce) {
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    ASSERT_TRUE(auth->fetch_auth_state(false).guild_member);
    ask_many(true, true);
    const auto requests = fake.request_count("/auth/desktop/me");

    // The file removed behind the program's back: no member at the next ask, the kept state
    // notwithstanding, and nothing asked of the platform.
    const auto stored = tokens->path();
    std::filesystem::copy_file(stored, dir / "token.keep");
    std::filesystem::remove(stored);
    ask_many(false, false);

    // Unreadable: some other bytes in its place. Looked at in the background, never here.
    { std::ofstream(stored, std::ios::binary) << "not a protected token"; }
    ask_many(false, false);
    ASSERT_TRUE(wait_until([&] { return tokens->token_known() == false; }));
    ask_many(false, false);
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), requests);

    // The same token back in place: a member again once it was read.
    std::filesystem::copy_file(dir / "token.keep", stored, std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(kept->is_guild_member());
    ASSERT_TRUE(wait_until([&] { return kept->is_guild_member(); }));
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), requests);
}

TEST_F(KeptMembershipTest, AStaleStateIsReadAgainOnceAtATime) {
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    ASSERT_TRUE(auth->fetch_auth_state(false).guild_member);
    clock.advance(60s);
    // The platform holds the refresh, then fails it: the kept state stays stale.
    fake.set_fault("/auth/desktop/me", PlatformFault::Hold);
    fake.set_answer("/auth/desktop/me", thevorn_fakes::CannedAnswer{500, ""});
    ask_many(true, true);
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 2));
    ask_many(true, true);
    fake.release_all();
    // The asks made while it ran start nothing more once it ended.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 2u);
    // The next ask does.
    ask_many(true, true);
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 3));
    fake.clear_faults();
    fake.release_all();
}

TEST_F(KeptMembershipTest, SetupFillsTheApplicationsMembershipAndAuthChangedRefreshesIt) {
    auto started = app_test::start_headless_app();
    ASSERT_TRUE(started.app);
    app::install_guild_membership(*started.app, client);
    auto membership = started.app->state<app::GuildMembership>();
    ASSERT_TRUE(membership);
    EXPECT_FALSE(membership->is_guild_member());

    // A sign-in keeps nothing; its announcement has the state read again.
    ASSERT_TRUE(client->exchange_login_code(fake.issue_code(PlatformUser::Member)));
    EXPECT_FALSE(membership->is_guild_member());
    ASSERT_TRUE(started.app->emit("auth://changed", base::Json::object()));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!membership->is_guild_member() && std::chrono::steady_clock::now() < deadline) {
        started.backend->run_pending();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(membership->is_guild_member());
    EXPECT_TRUE(membership->is_on_corvanth_server());
    EXPECT_EQ(fake.request_count("/auth/desktop/me"), 1u);
}

}  // namespace
