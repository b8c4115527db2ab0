#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/position_pipeline.hpp"
#include "state/position_commands.hpp"
#include "state_test_support.hpp"

namespace {

namespace st = thevorn_overlay_lib::state;

namespace app = thevorn_overlay_lib::app;
using state_test::StateFixture;

using RoadConcurrency = StateFixture;

// Four sources feed positions while the page-side readers run; every position must come out
// once, every moving point must reach the file, and nothing may tear.
TEST_F(RoadConcurrency, FourWritersWithReaders) {
    auto& state = make_state();
    constexpr int kWriters = 4;
    constexpr int kPoints = 300;
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPoints; ++i) {
                // Distinct lanes 1 km apart: no two points are within a centimetre of each other.
                app::update_position(state, outlets_, 100000.0 * w - 200000.0, 1000.0 * i, 0.0,
                                     i % 3 == 0 ? std::optional<double>(i) : std::nullopt);
            }
        });
    }
    std::thread reader([&] {
        while (writing.load()) {
            st::rebroadcast_state(state, outlets_);
            if (const auto now = st::get_current_position(state)) {
                EXPECT_TRUE(now->heading_deg.has_value() == now->compass_key.has_value());
            }
            ++reads;
        }
    });
    std::thread clearer([&] {
        while (writing.load()) {
            const auto trail = st::current_trail(state);
            EXPECT_EQ(trail.segments_cm.size(), trail.segments_px.size());
            thevorn_overlay_lib::state::clear_trail(state, outlets_);
        }
    });
    for (auto& t : writers) t.join();
    writing = false;
    reader.join();
    clearer.join();

    EXPECT_GT(reads.load(), 0);
    // One event and one presence per position, whatever the interleaving.
    const auto calls = outlets_.calls();
    std::size_t presences = 0;
    for (const auto& call : calls) {
        if (call.name == "presence") ++presences;
    }
    EXPECT_EQ(presences, static_cast<std::size_t>(kWriters * kPoints));
    // Rebroadcasts add their own position events on top of the writers' ones.
    EXPECT_GE(outlets_.named("position://update").size(), static_cast<std::size_t>(kWriters * kPoints));
    std::size_t point_lines = 0;
    for (const auto& line : trail_lines()) {
        if (line.contains("x")) ++point_lines;
    }
    EXPECT_EQ(point_lines, static_cast<std::size_t>(kWriters * kPoints));
    const auto last = st::get_current_position(state);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->y_cm, 1000.0 * (kPoints - 1));
}

}  // namespace
