// The tracking client in a headless application: every command of the service is bound, a
// token link from outside signs in only after the user's yes, and the sign-in windows are real
// windows of the shell whose navigations and cookies the test scripts.
#include "app/tracking_binding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/command_binding.hpp"
#include "app/community_client.hpp"
#include "shell/headless/backend.hpp"
#include "app/position_pipeline.hpp"
#include "store/data_dirs.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/credential_files.hpp"
#include "../app/headless_app.hpp"
#include "../state/state_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace std::chrono_literals;

class TrackingBindingTest : public state_test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        ASSERT_TRUE(fake_.start());
        fake_.export_origin();
        make_state();
        started_ = app_test::start_headless_app();
        ASSERT_TRUE(started_.app);
        app::manage_position_road(*started_.app, state_);
    }
    void TearDown() override {
        if (auto client = app::tracking_client(*started_.app)) client->stop_poller();
        // Work posted to the loop holds the application until it ran; the application (and the
        // settings writer of the state it carries) must be gone before this fixture is.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (started_.app.use_count() > 1 && std::chrono::steady_clock::now() < end) {
            started_.backend->run_pending();
            std::this_thread::sleep_for(10ms);
        }
        started_.app.reset();
        // The client's last background steps (a sign-in's follow-up fetches) still hold the
        // state for a moment; its settings writer reads this fixture's clock until it goes.
        // Under a sanitizer on a busy machine those fetches take seconds, so the wait is generous.
        const auto released = std::chrono::steady_clock::now() + 60s;
        while (state_.use_count() > 1 && std::chrono::steady_clock::now() < released) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(state_.use_count(), 1) << "something past the application still holds the state";
        fake_.stop();
        StateFixture::TearDown();
    }
    // Runs the headless loop until `done` holds or the time is up.
    bool run_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            started_.backend->run_pending();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    thevorn_fakes::TrackingFake fake_;
    app_test::HeadlessApp started_;
};

TEST_F(TrackingBindingTest, CommandsBoundButTheSignInWindows) {
    ASSERT_TRUE(app::tracking_client(*started_.app));
    const auto pending = app::command_registry()->not_implemented(app::app_services(*started_.app));
    const auto listed = [&](std::string_view name) { return std::find(pending.begin(), pending.end(), name) != pending.end(); };
    for (const char* built : {"vornpilot_apply", "vornpilot_state", "vornpilot_logout", "vornpilot_set_token",
                              "vornpilot_login", "vornpilot_token_login", "vornpilot_cancel_login", "vornpilot_set_cookie",
                              "vornpilot_overlay_map", "vornpilot_garage", "vornpilot_garage_park", "vornpilot_garage_sell",
                              "vornpilot_garage_rename", "vornpilot_garage_restore", "vornpilot_cdn_asset"}) {
        EXPECT_FALSE(listed(built)) << built;
    }
}

TEST_F(TrackingBindingTest, TokenLinkNeedsTheUsersYes) {
    const std::string link = std::string("thevornzandri-map://vornpilot?token=") + thevorn_fakes::kTrackingToken;
    auto client = app::tracking_client(*started_.app);
    started_.backend->dialog_answer = false;
    app::handle_token_link(*started_.app, link);
    ASSERT_EQ(started_.backend->dialogs.size(), 1u);
    EXPECT_TRUE(started_.backend->dialogs[0].ask);
    EXPECT_NE(started_.backend->dialogs[0].message.find(fake_.origin()), std::string::npos);
    EXPECT_EQ(started_.backend->dialogs[0].message.find(thevorn_fakes::kTrackingToken), std::string::npos);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake_.request_count("/api/overlay/me"), 0u);

    started_.backend->dialog_answer = true;
    app::handle_token_link(*started_.app, link);
    ASSERT_TRUE(run_until([&] { return client->files().load_token().has_value(); }));
    // Validation, then the poller's first poll.
    ASSERT_TRUE(run_until([&] { return fake_.request_count("/api/overlay/me") >= 2; }));
}

// A start that carries thousands of links: while the question about the first token link is
// open, the others are dropped; once it is answered, the next link is asked about again.
TEST_F(TrackingBindingTest, ManyLinksInOneStartAskOneQuestionPerKind) {
    const std::string token_link = std::string("thevornzandri-map://vornpilot?token=") + thevorn_fakes::kTrackingToken;
    base::Json urls = base::Json::array();
    for (int i = 0; i < 2000; ++i) {
        urls.push_back(token_link);
        urls.push_back("thevornzandri-map://auth?code=abc");
    }
    started_.backend->hold_questions = true;
    app::handle_deep_links(*started_.app, urls, app::community_client(), nullptr);
    EXPECT_EQ(started_.backend->dialogs.size(), 1u);
    ASSERT_EQ(started_.backend->open_questions.size(), 1u);

    app::handle_deep_links(*started_.app, base::Json::array({token_link}), app::community_client(), nullptr);
    EXPECT_EQ(started_.backend->dialogs.size(), 1u);
    started_.backend->open_questions[0](false);
    app::handle_deep_links(*started_.app, base::Json::array({token_link}), app::community_client(), nullptr);
    EXPECT_EQ(started_.backend->dialogs.size(), 2u);
    started_.backend->open_questions[1](false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake_.request_count("/api/overlay/me"), 0u);
}

TEST_F(TrackingBindingTest, SignInWindowsOverTheShell) {
    auto& app = *started_.app;
    const auto headless = [&]() -> shell::headless::HeadlessWindow* {
        auto window = app.window("vornpilot-login");
        return window && !window->is_destroyed() ? dynamic_cast<shell::headless::HeadlessWindow*>(window.get()) : nullptr;
    };
    // What the pages hear, through a listener of the core.
    std::mutex heard_mutex;
    std::map<std::string, std::vector<std::string>> heard;
    for (const char* event : {"dino://login-ok", "dino://login-failed"}) {
        app.listen(event, [&, name = std::string(event)](const base::Json& payload) {
            std::lock_guard lock(heard_mutex);
            heard[name].push_back(payload.get<std::string>());
        });
    }
    const auto main_events = [&](const std::string& name) {
        std::lock_guard lock(heard_mutex);
        return heard[name];
    };

    // The Steam window: its own session, the service's page, the callback refused and taken.
    // The commands' bodies, called on the loop's thread.
    app::TrackingServices commands(app::tracking_client(app), app::sign_in_windows(app));
    ASSERT_TRUE(commands.open_token_login());
    auto* steam = headless();
    ASSERT_TRUE(steam);
    EXPECT_TRUE(steam->config().own_session);
    EXPECT_EQ(steam->page, fake_.origin() + "/api/overlay/auth/steam");
    EXPECT_EQ(steam->config().title, "VornPilot — Steam");
    EXPECT_FALSE(steam->visit(std::string("vorn-overlay://auth?sid=9&token=") + thevorn_fakes::kTrackingToken));
    EXPECT_EQ(steam->page, fake_.origin() + "/api/overlay/auth/steam");
    ASSERT_TRUE(run_until([&] { return !main_events("dino://login-ok").empty(); }));
    ASSERT_TRUE(run_until([&] { return headless() == nullptr; }));
    EXPECT_EQ(main_events("dino://login-ok"), std::vector<std::string>{fake_.origin()});

    // The site window: a closed window is reported once; then a cookie the site knows signs in.
    ASSERT_TRUE(commands.open_login(fake_.origin()));
    ASSERT_TRUE(headless());
    headless()->request_close();
    ASSERT_TRUE(run_until([&] { return main_events("dino://login-failed").size() == 1; }));
    ASSERT_TRUE(commands.open_login(fake_.origin() + "/"));
    auto* site = headless();
    ASSERT_TRUE(site);
    EXPECT_EQ(site->page, fake_.origin() + "/");
    site->cookies = {{thevorn_fakes::kTrackingCookieName, thevorn_fakes::TrackingFake::cookie_value()}};
    ASSERT_TRUE(run_until([&] { return main_events("dino://login-ok").size() == 2; }));
    EXPECT_EQ(main_events("dino://login-ok")[1], fake_.origin());
    EXPECT_EQ(main_events("dino://login-failed"), std::vector<std::string>{"cancelled"});
}

}  // namespace
