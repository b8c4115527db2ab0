// A process killed with SIGKILL at any moment of its saves loses nothing it had saved: every
// store's file reads whole afterwards and holds at least each entry whose save had returned.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "store/local_lines.hpp"
#include "store/settings.hpp"
#include "store/settings_defaults.hpp"
#include "store/waypoints.hpp"
#include "store_test_support.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;
using base::Json;
using namespace std::chrono_literals;

class KillDuringSaves : public store_test::TempProfile {};

// The child: grows each store by one entry per round and reports the round once all three
// saves of it have returned.
[[noreturn]] void save_until_killed(int report) {
    std::vector<store::Waypoint> waypoints;
    std::vector<store::LocalLine> lines;
    Json tree = store::default_settings();
    for (int round = 1;; ++round) {
        const double at = round;
        waypoints.push_back(store::Waypoint{"wp_" + std::to_string(round), std::string(round % 512, 'n'), at, at, 0.0,
                                            std::nullopt, std::nullopt});
        lines.push_back(store::LocalLine{"ll_" + std::to_string(round), std::nullopt, {{at, at}, {at + 1, at + 1}}});
        tree["minimap"]["radius_m"] = round;
        if (!store::save_waypoints(waypoints) || !store::write_local_lines(lines) || !store::save_settings_file(tree)) {
            ::_exit(2);
        }
        if (::write(report, &round, sizeof round) != sizeof round) ::_exit(3);
    }
}

TEST_F(KillDuringSaves, NothingAlreadySavedIsLost) {
    for (int attempt = 0; attempt < 12; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            save_until_killed(report[1]);
        }
        ::close(report[1]);
        // Wait for the first whole round, then kill at a moment that moves from one attempt to
        // the next through the saves.
        int saved = 0;
        ASSERT_EQ(::read(report[0], &saved, sizeof saved), static_cast<ssize_t>(sizeof saved));
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 2731 * attempt));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        for (int round = 0; ::read(report[0], &round, sizeof round) == static_cast<ssize_t>(sizeof round);) {
            saved = round;
        }
        ::close(report[0]);

        const auto waypoints = store::load_waypoints();
        ASSERT_GE(waypoints.size(), static_cast<std::size_t>(saved));
        for (std::size_t i = 0; i < waypoints.size(); ++i) EXPECT_EQ(waypoints[i].id, "wp_" + std::to_string(i + 1));

        store::LocalLineStore lines;
        {
            std::lock_guard lock(lines.mutex);
            store::load_local_lines(lines);
        }
        ASSERT_GE(lines.lines.size(), static_cast<std::size_t>(saved));

        const Json settings = store::load_settings();
        ASSERT_TRUE(settings["minimap"]["radius_m"].is_number());
        EXPECT_GE(settings["minimap"]["radius_m"].get<int>(), saved);

        // Nothing was unreadable, so nothing was set aside.
        EXPECT_TRUE(entries_starting(roaming(), "waypoints.json.corrupt-").empty());
        EXPECT_TRUE(entries_starting(roaming(), "local_lines.json.corrupt-").empty());
        EXPECT_TRUE(entries_starting(roaming(), "settings.json.corrupt-").empty());
    }
}

}  // namespace
