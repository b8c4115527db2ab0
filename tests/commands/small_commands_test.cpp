/*
 * Checks the small commands through the harness, comparing their serialized answers and the state
 * they leave behind. Voice rows, overlay flags and feature counters live outside the harness and
 * outlast it, so the tests put the first two back and measure the counters as differences.
 * Commands that depend on settings or a service get their own service set, changed before the
 * harness is built from it.
 */
#include "commands/small_commands.hpp"

#include <gtest/gtest.h>

#include "commands/overlay_flags.hpp"
#include "commands_test_support.hpp"
#include "fake_services.hpp"
#include "telemetry/counters.hpp"

namespace {

using namespace commands_test;
using base::Json;
namespace telemetry = thevorn_overlay_lib::telemetry;

TEST(SmallCommands, VoiceRowsAreCappedAtSixAndBadCountsChangeNothing) {
    Harness h;
    struct Case {
        Json rows;
        std::uint64_t stored;
        bool rejected;
    };
    const Case cases[] = {
        {9, 6, false}, {6, 6, false}, {2, 2, false}, {0, 0, false},
        {-1, 0, true}, {2.5, 0, true}, {"3", 0, true}, {nullptr, 0, true},
    };
    for (const auto& c : cases) {
        // Starts each case from 0, so a rejected count has to leave 0 and a stored value cannot
        // come from the case before.
        cmd::set_minimap_voice_rows(0);
        const auto answer = h.sync("set_minimap_voice_rows", {{"rows", c.rows}});
        EXPECT_EQ(answer.has_value(), !c.rejected) << c.rows.dump();
        if (answer) {
            EXPECT_EQ(*answer, "null");
        }
        EXPECT_EQ(cmd::minimap_voice_rows(), c.stored) << c.rows.dump();
    }
    // Repeats a refusal from a nonzero start, which tells "unchanged" from "reset to 0".
    cmd::set_minimap_voice_rows(4);
    EXPECT_FALSE(h.sync("set_minimap_voice_rows", {{"rows", -1}}));
    EXPECT_EQ(cmd::minimap_voice_rows(), 4U) << "a refused count keeps the stored one";
    EXPECT_EQ(cmd::minimap_voice_rows_extra_height(0), 0U);
    // The heights fit 22 for each row plus 4: three rows give 70, and 40 is capped at six rows,
    // giving 136. Zero rows give 0, not 4.
    EXPECT_EQ(cmd::minimap_voice_rows_extra_height(3), 70U);
    EXPECT_EQ(cmd::minimap_voice_rows_extra_height(40), 136U);
    // The count is shared by the whole process, so later tests need it back at 0.
    cmd::set_minimap_voice_rows(0);
}

TEST(SmallCommands, SharedOverlayFlagsAreReported) {
    Harness h;
    EXPECT_EQ(h.sync("clock_side_left").value(), "false");
    cmd::set_clock_side_left(true);
    EXPECT_EQ(h.sync("clock_side_left").value(), "true");
    cmd::set_clock_side_left(false);

    EXPECT_EQ(h.sync("minimap_is_expanded").value(), "false");
    // The toggle returns the new state, and the second call brings the shared flag back to
    // collapsed.
    EXPECT_TRUE(cmd::toggle_minimap_expanded());
    EXPECT_EQ(h.sync("minimap_is_expanded").value(), "true");
    EXPECT_FALSE(cmd::toggle_minimap_expanded());
    EXPECT_EQ(h.sync("minimap_is_expanded").value(), "false");
}

TEST(SmallCommands, LoginUrlAppendsTheSignInPath) {
    auto services = base_services();
    services.community_base_url = "http://127.0.0.1:8123";
    Harness h(services);
    // The path in `next` is percent-encoded, each slash as %2F, so it stays a single query value.
    EXPECT_EQ(h.sync("corvanth_login_url").value(),
              R"("http://127.0.0.1:8123/discord/login?next=%2Fauth%2Fdesktop%2Fdone")");
    EXPECT_EQ(h.sync("corvanth_login_url"), h.sync("corvanth_login_url"));
}

TEST(SmallCommands, TrackFeatureCountsOnlyKnownSlotsWhileTelemetryIsOn) {
    auto on = base_services();
    Harness h_on(on);
    auto off = base_services();
    off.state = make_state(Json{{"telemetry", {{"enabled", false}}}});
    Harness h_off(off);
    const auto slot = telemetry::FeatureSlot::WaypointAdd;
    // The counter is shared and may already be above zero, so only its growth is checked.
    const auto before = telemetry::feature_count(slot);

    EXPECT_EQ(h_off.sync("track_feature", {{"name", "waypoint_add"}}).value(), "null");
    EXPECT_EQ(telemetry::feature_count(slot), before);
    // An unknown name is ignored with a normal null answer. Of the three valid calls only the next
    // one counts, hence before + 1.
    EXPECT_EQ(h_on.sync("track_feature", {{"name", "no_such_slot"}}).value(), "null");
    EXPECT_EQ(h_on.sync("track_feature", {{"name", "waypoint_add"}}).value(), "null");
    EXPECT_EQ(telemetry::feature_count(slot), before + 1);
    EXPECT_EQ(h_on.sync("track_feature").error(), missing("name", "track_feature"));
}

TEST(SmallCommands, VoiceTrackReadyQueuesOneRoomMessage) {
    auto services = base_services();
    auto maproom = std::make_shared<FakeMaproom>();
    services.maproom = maproom;
    Harness h(services);
    EXPECT_EQ(h.sync("voice_track_ready").value(), "null");
    // Comparing the whole vector checks both the exact text and that it was queued once.
    EXPECT_EQ(maproom->outbox, std::vector<std::string>{R"({"type":"voice_track_ready"})"});
}

}  // namespace
