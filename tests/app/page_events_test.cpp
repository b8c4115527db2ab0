// The application's page-events sink holds the application weakly: the replay, clipboard and
// download threads may outlive it, and what they send then is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../state/state_test_support.hpp"
#include "app/events.hpp"
#include "app/replay_driver.hpp"
#include "headless_app.hpp"
#include "state/position_road.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
namespace events = thevorn_overlay_lib::events;
namespace st = thevorn_overlay_lib::state;
using namespace std::chrono_literals;

// Real time, but every sleep waits until the test lets the replay go on.
class GatedClock final : public base::Clock {
public:
    base::WallTime wall_now() override { return base::system_clock().wall_now(); }
    base::MonoTime mono_now() override { return base::system_clock().mono_now(); }
    void sleep_for(std::chrono::nanoseconds) override {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 10s, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

using PageEventsSink = state_test::StateFixture;

TEST_F(PageEventsSink, AReplayLineSentAfterTheApplicationIsGoneIsDropped) {
    make_state();
    auto [backend, application] = app_test::start_headless_app();
    ASSERT_TRUE(application);
    int received = 0;
    application->listen("position://update", [&](const base::Json&) { ++received; });

    // What the replay thread is given, as start_replay gives it.
    auto sink = events::page_events(*application);
    sink->emit("position://update", base::OrderedJson{{"x", 1}});
    backend->run_pending();
    ASSERT_EQ(received, 1) << "the sink reaches the application while it lives";

    const auto path = trails().parent_path() / "replay.txt";
    state_test::write_text(path, "Lat: -231654.353 Long: 52099.673 Alt: 1234.5\n");
    GatedClock clock;
    std::thread replay([state = state_, sink, path, &clock] { app::replay_driver(*state, *sink, path, clock); });

    std::weak_ptr<shell::App> gone = application;
    backend = nullptr;
    application.reset();
    ASSERT_TRUE(gone.expired());

    clock.open();
    replay.join();
    EXPECT_EQ(received, 1);
    // The line itself was played: only its events had nowhere to go.
    const auto position = st::get_current_position(*state_);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x_cm, -231654.353);
}

}  // namespace
