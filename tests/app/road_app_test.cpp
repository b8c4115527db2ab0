/*
 * Sends positions through a headless application and checks what its listeners receive. The
 * fixture starts the application and records four kinds of event in order of arrival; the test
 * then compares an update made before the state is handed over with one made after it, and finally
 * a rebroadcast.
 */
#include <gtest/gtest.h>

#include "app/position_pipeline.hpp"
#include "overlay_core/calibration.hpp"
#include "shell/headless/backend.hpp"
#include "../state/state_test_support.hpp"

namespace {

namespace st = thevorn_overlay_lib::state;

namespace app = thevorn_overlay_lib::app;
using shell::headless::HeadlessBackend;

// The application-handle road: the managed state, the application's page-events sink and its bus.
class RoadThroughTheShell : public state_test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        auto owned = std::make_unique<HeadlessBackend>();
        // Taken before the move, which leaves owned empty. The pointer does not own the backend
        // and must not be used after app_ is gone.
        backend_ = owned.get();
        app_ = *shell::Builder().build(shell::Context{}, std::move(owned));
        ASSERT_TRUE(app_->start());
        for (const char* name : {"position://update", "trail://changed", "settings://changed", "waypoints://changed"}) {
            app_->listen(name, [this, name](const base::Json& payload) { received_.emplace_back(name, payload); });
        }
    }

    HeadlessBackend* backend_ = nullptr;
    std::shared_ptr<shell::App> app_;
    std::vector<std::pair<std::string, base::Json>> received_;
};

TEST_F(RoadThroughTheShell, PositionsReachTheListenersOnlyOnceTheStateIsManaged) {
    app::update_position(*app_, 100000.0, 50000.0, 0.0, std::nullopt);
    // Pending work is run before each look at received_; otherwise an empty list would prove
    // nothing.
    backend_->run_pending();
    EXPECT_TRUE(received_.empty());

    make_state();
    app::manage_position_road(*app_, state_);
    int presences = 0;
    state_->road_hooks.set_presence_hook([&](double, double, double, std::optional<double>) { ++presences; });
    // The heading of 90 degrees is what gives "dir.E" below.
    app::update_position(*app_, 100000.0, 50000.0, 0.0, 90.0);
    backend_->run_pending();
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].first, "position://update");
    const auto& cal = overlay_core::default_calibration();
    EXPECT_DOUBLE_EQ(received_[0].second["px"].get<double>(), overlay_core::game_to_px(cal, 100000.0, 50000.0).px);
    EXPECT_EQ(received_[0].second["compassKey"], "dir.E");
    EXPECT_EQ(received_[1].first, "trail://changed");
    EXPECT_EQ(presences, 1);

    received_.clear();
    app::rebroadcast_state(*app_);
    backend_->run_pending();
    // One event for each name listened to, without a new position being sent in.
    ASSERT_EQ(received_.size(), 4u);
    EXPECT_EQ(received_[3].first, "waypoints://changed");
    EXPECT_TRUE(received_[3].second.is_null());
}

}  // namespace
