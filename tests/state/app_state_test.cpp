/*
 * Checks how the application state is built from its settings and stored files, and when it writes
 * waypoints back. The first test calls the settings reader directly with small JSON trees. The
 * others build a state in a fresh profile through the fixture's make_state, so files that a run
 * should find must be written before that call. The two save tests pass in their own save
 * function, which counts attempts and fails on request, to follow an unsaved list from a change to
 * shutdown.
 */
#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "state_test_support.hpp"
#include "store/waypoints.hpp"

namespace {

namespace st = thevorn_overlay_lib::state;
using state_test::StateFixture;

// A value of the wrong type falls back alone and leaves its neighbours as read. Minutes become
// seconds, so 10 and 10.0 both give 600, while the string "10" gives the default 900. A negative
// distance is passed through unchanged.
TEST(TrailSettings, ReadsNumbersOfEveryKindAndFallsBack) {
    const struct {
        const char* trail;
        bool enabled;
        double break_s;
        double metres;
        double spacing;
    } cases[] = {
        {R"({})", true, 900, 200, 5},
        {R"({"enabled": false})", false, 900, 200, 5},
        {R"({"enabled": "no", "break_after_minutes": "10"})", true, 900, 200, 5},
        {R"({"break_after_minutes": 10})", true, 600, 200, 5},
        {R"({"break_after_minutes": 10.0, "break_after_metres": -3, "min_node_distance_m": 2.5})", true, 600, -3, 2.5},
        {R"({"break_after_metres": null, "min_node_distance_m": [1]})", true, 900, 200, 5},
    };
    for (const auto& c : cases) {
        const auto read = st::read_trail_settings(base::Json{{"trail", base::Json::parse(c.trail)}});
        EXPECT_EQ(read.enabled, c.enabled) << c.trail;
        EXPECT_EQ(read.thresholds.break_after_s, c.break_s) << c.trail;
        EXPECT_EQ(read.thresholds.break_after_metres, c.metres) << c.trail;
        EXPECT_EQ(read.thresholds.min_node_distance_m, c.spacing) << c.trail;
    }
    // The fallback also covers a "trail" that is no object and a settings root that is no object.
    EXPECT_EQ(st::read_trail_settings(base::Json{{"trail", 3}}).thresholds.break_after_s, 900);
    EXPECT_TRUE(st::read_trail_settings(base::Json("x")).enabled);
}

using AppStateCreate = StateFixture;

TEST_F(AppStateCreate, LoadsThePartsAndFindsTheEarlierTrail) {
    state_test::write_text(trails() / "trail_20260101_000000.jsonl", "{}\n");
    state_test::write_text(trails() / "trail_20261216_120000.jsonl", "{}\n");
    state_test::write_text(trails() / "other.jsonl", "{}\n");
    const std::vector<thevorn_overlay_lib::store::Waypoint> stored{
        thevorn_overlay_lib::store::Waypoint::create("camp", 1, 2, 3)};
    ASSERT_TRUE(thevorn_overlay_lib::store::save_waypoints(stored));

    auto& state = make_state();
    const auto previous_trail = *state.previous_trail.lock();
    auto trail_file = state.trail_file.lock();
    auto waypoints = state.waypoints.lock();
    auto tracker = state.tracker.lock();
    ASSERT_TRUE(previous_trail);
    EXPECT_EQ(previous_trail->filename(), "trail_20261216_120000.jsonl");
    ASSERT_TRUE(*trail_file);
    // This run's trail file already has a path, but nothing exists on disk until something is
    // written to it.
    EXPECT_FALSE((*trail_file)->is_open());
    EXPECT_NE((*trail_file)->path(), *previous_trail);
    EXPECT_FALSE(std::filesystem::exists((*trail_file)->path()));
    ASSERT_EQ(waypoints->size(), 1u);
    EXPECT_EQ((*waypoints)[0].name, "camp");
    EXPECT_FALSE(tracker->last());
    EXPECT_TRUE(tracker->segments().empty());
    EXPECT_EQ(tracker->calibration().image_width_px, overlay_core::default_calibration().image_width_px);
    EXPECT_EQ(state.seconds_since_start(), 0.0);
    clock_.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(state.seconds_since_start(), 1.5);
}

TEST_F(AppStateCreate, FirstRunHasNoPreviousTrail) {
    auto& state = make_state();
    EXPECT_FALSE(*state.previous_trail.lock());
    EXPECT_TRUE(state.waypoints.lock()->empty());
}

// Attempts run as follows: the first change fails (1), the first flush fails (2), the second flush
// does not try, and the next change succeeds (3).
TEST_F(AppStateCreate, FailedWaypointSaveIsRetriedAtNextChangeAndAtShutdown) {
    int attempts = 0;
    bool fail = true;
    std::vector<std::size_t> saved_sizes;
    auto& state = make_state([&](std::span<const thevorn_overlay_lib::store::Waypoint> list) -> base::Status {
        ++attempts;
        if (fail) return base::fail("read-only");
        saved_sizes.push_back(list.size());
        return base::ok();
    });
    {
        // The block releases the list's lock before the flush and the checks below.
        auto list = state.waypoints.lock();
        list->push_back(thevorn_overlay_lib::store::Waypoint::create("a", 1, 2, 3));
        state.save_waypoints(*list);
    }
    EXPECT_TRUE(state.waypoints_unsaved());
    state.flush_waypoints_on_quit();
    EXPECT_EQ(attempts, 2);
    state.flush_waypoints_on_quit();  // one try only
    EXPECT_EQ(attempts, 2);

    fail = false;
    {
        auto list = state.waypoints.lock();
        list->push_back(thevorn_overlay_lib::store::Waypoint::create("b", 1, 2, 3));
        state.save_waypoints(*list);
    }
    EXPECT_FALSE(state.waypoints_unsaved());
    // One successful save holds both entries, so the waypoint whose save failed was kept in memory
    // and written with the next one.
    EXPECT_EQ(saved_sizes, std::vector<std::size_t>{2});
    state_.reset();  // nothing left to save: no further attempt
    EXPECT_EQ(attempts, 3);
}

TEST_F(AppStateCreate, ShutdownSavesOnceWhenTheLastSaveFailed) {
    int attempts = 0;
    auto& state = make_state([&](std::span<const thevorn_overlay_lib::store::Waypoint>) -> base::Status {
        ++attempts;
        return attempts == 1 ? base::fail("disk full") : base::ok();
    });
    {
        auto list = state.waypoints.lock();
        list->push_back(thevorn_overlay_lib::store::Waypoint::create("a", 1, 2, 3));
        state.save_waypoints(*list);
    }
    // The save function refers to the local counter, so the state is destroyed here, while that
    // counter still exists, and not in TearDown.
    state_.reset();
    EXPECT_EQ(attempts, 2);
}

}  // namespace
