// The tracking client in a headless application: every command of the service is bound but the
// two sign-in windows, and a token link from outside signs in only after the user's yes.
#include "app/tracking_binding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/command_binding.hpp"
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
        started_.app.reset();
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

}  // namespace
