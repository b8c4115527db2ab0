/*
 * Drives the waypoint and trail commands through the harness and checks their answers, the events
 * sent out and the feature counts. Tests seed the tracker, the waypoint list and the settings
 * directly in the application state, then let a command read or change them. Seeding goes round
 * the commands, so it adds no event or count to the expected totals. World coordinates are in
 * centimetres, while distances are answered in metres.
 */
#include "state/position_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "commands_test_support.hpp"
#include "store/waypoints.hpp"

namespace {

using namespace commands_test;
using base::Json;

// The member order matters: the temporary folders are set up before the services that hold the
// state, and the reference and the harness are built from those services.
struct WaypointHarness {
    TempDataDirs dirs;
    Services services = base_services();
    std::shared_ptr<RecordingEvents> outlets = services.events;
    state::AppState& app_state = *services.state;
    Harness h{services};

    // Feeds the tracker as a position reading would, stamped with the app's own clock, so the
    // current position and the trail both come from it.
    void move_to(double x, double y) {
        const double t = app_state.seconds_since_start();
        app_state.tracker.lock()->update(x, y, 0.0, t);
    }
    void put(std::string id, std::string name, double x, double y) {
        store::Waypoint w;
        w.id = std::move(id);
        w.name = std::move(name);
        w.x = x;
        w.y = y;
        // The lock lasts for this statement only, which leaves the list free for the command that
        // follows.
        app_state.waypoints.lock()->push_back(w);
    }
    Json list() { return *base::parse_json_lenient(h.sync("list_waypoints").value()); }
    std::size_t changed_events() {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& name : outlets->names()) n += name == "waypoints://changed";
        return n;
    }
};

TEST(WaypointCommands, AddingHereNeedsAPositionButAlwaysCounts) {
    WaypointHarness w;
    // Without a position the answer is null, nothing is stored and no event is sent, yet the use
    // is counted.
    EXPECT_EQ(w.h.sync("add_waypoint_here", {{"name", "den"}}).value(), "null");
    EXPECT_EQ(w.outlets->counted, std::vector<std::string>{"waypoint_add"});
    EXPECT_EQ(w.list(), Json::array());
    EXPECT_EQ(w.changed_events(), 0U);

    w.move_to(1000, -2000);
    // An empty name is kept as it is and not replaced by a default.
    const auto added = *base::parse_json_lenient(w.h.sync("add_waypoint_here", {{"name", ""}}).value());
    EXPECT_EQ(added["name"], "");
    EXPECT_EQ(added["x"], 1000.0);
    EXPECT_EQ(added["color"], nullptr);
    EXPECT_TRUE(added["id"].get<std::string>().starts_with("wp_"));
    EXPECT_EQ(w.changed_events(), 1U);
    EXPECT_EQ(w.list().size(), 1U);
}

TEST(WaypointCommands, PixelZeroIsTheCalibrationCorner) {
    WaypointHarness w;
    const auto text = w.h.sync("add_waypoint_at_pixel", {{"px", 0}, {"py", 0}, {"name", "corner"}}).value();
    const auto added = *base::parse_json_lenient(text);
    // Pixel 0,0 maps to the world corner at -607000, -505000; height cannot be read from a map
    // click and is 0.
    EXPECT_EQ(added["x"], -607000.0);
    EXPECT_EQ(added["y"], -505000.0);
    EXPECT_EQ(added["z"], 0.0);
    // Keys in the record's order.
    EXPECT_TRUE(text.starts_with(R"({"id":")")) << text;
    EXPECT_NE(text.find(R"(,"name":"corner","x":-607000.0,"y":-505000.0,"z":0.0,"color":null,"created":")"),
              std::string::npos)
        << text;
}

TEST(WaypointCommands, SharedIdsDeleteTogetherAndChangeOnlyTheFirst) {
    WaypointHarness w;
    w.put("wp_same", "a", 0, 0);
    w.put("wp_other", "b", 0, 0);
    w.put("wp_same", "c", 0, 0);

    EXPECT_EQ(w.h.sync("delete_waypoint", {{"id", "wp_none"}}).value(), "false");
    // Ids are compared with case: "WP_SAME" does not match "wp_same". A miss answers false and
    // sends no event.
    EXPECT_EQ(w.h.sync("rename_waypoint", {{"id", "WP_SAME"}, {"name", "x"}}).value(), "false");
    EXPECT_EQ(w.changed_events(), 0U);
    EXPECT_TRUE(w.outlets->counted.empty());

    EXPECT_EQ(w.h.sync("rename_waypoint", {{"id", "wp_same"}, {"name", "renamed"}}).value(), "true");
    EXPECT_EQ(w.h.sync("set_waypoint_color", {{"id", "wp_same"}, {"color", "#ff0000"}}).value(), "true");
    auto list = w.list();
    EXPECT_EQ(list[0]["name"], "renamed");
    EXPECT_EQ(list[0]["color"], "#ff0000");
    // The third waypoint has the same id but stays untouched, as renaming and colouring stop at
    // the first match.
    EXPECT_EQ(list[2]["name"], "c");
    EXPECT_EQ(list[2]["color"], nullptr);
    // Null is a valid colour and clears the one set before.
    EXPECT_EQ(w.h.sync("set_waypoint_color", {{"id", "wp_same"}, {"color", nullptr}}).value(), "true");
    EXPECT_EQ(w.list()[0]["color"], nullptr);

    EXPECT_EQ(w.h.sync("delete_waypoint", {{"id", "wp_same"}}).value(), "true");
    list = w.list();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["id"], "wp_other");
    EXPECT_EQ(w.outlets->counted, std::vector<std::string>{"waypoint_delete"});
    // One event for each successful command: a rename, two colour changes and one delete. The
    // delete removed two waypoints but still sent a single event.
    EXPECT_EQ(w.changed_events(), 4U);
}

TEST(WaypointCommands, NearestWaypointBearingsAndTies) {
    WaypointHarness w;
    EXPECT_EQ(w.h.sync("nearest_waypoint").value(), "null");
    w.put("wp_s", "south", 5000, 0);
    EXPECT_EQ(w.h.sync("nearest_waypoint").value(), "null") << "no position yet";

    w.move_to(0, 0);
    struct Case {
        double x, y;
        double bearing;
        const char* key;
    };
    // North is towards negative x and east towards positive y. For -4000, 3000 the bearing is
    // atan2(3000, 4000), about 36.87 degrees, and the length is 5000 cm, so 50 m as in the other
    // rows.
    const Case cases[] = {
        {5000, 0, 180.0, "dir.S"},
        {0, 5000, 90.0, "dir.E"},
        {-5000, 0, 0.0, "dir.N"},
        {-4000, 3000, 36.8698976, "dir.NE"},
    };
    for (const auto& c : cases) {
        {
            // Leaves one waypoint for each case; otherwise the equally distant earlier ones would
            // win the tie.
            w.app_state.waypoints.lock()->clear();
        }
        w.put("wp", "p", c.x, c.y);
        const auto answer = *base::parse_json_lenient(w.h.sync("nearest_waypoint").value());
        EXPECT_NEAR(answer["bearingDeg"].get<double>(), c.bearing, 1e-6);
        EXPECT_EQ(answer["compassKey"], c.key);
        EXPECT_NEAR(answer["distanceM"].get<double>(), 50.0, 1e-9);
    }
    // Equal distances: the earlier waypoint wins.
    w.put("wp_second", "tie", 5000, 0);
    const auto text = w.h.sync("nearest_waypoint").value();
    EXPECT_TRUE(text.starts_with(R"({"id":"wp","name":"p","bearingDeg":)")) << text;
}

TEST(WaypointCommands, PixelListFollowsTheSelectedBasemap) {
    WaypointHarness w;
    // Placed on the corner that the default basemap shows at pixel 0.
    w.put("wp", "p", -607000, -505000);
    const auto kestrow = *base::parse_json_lenient(w.h.sync("list_waypoints_px").value());
    EXPECT_NEAR(kestrow[0]["px"].get<double>(), 0.0, 1e-9);
    {
        (*w.app_state.settings->tree.lock())["map"]["basemap"] = "vornmaps_dark";
    }
    const auto imagery = *base::parse_json_lenient(w.h.sync("list_waypoints_px").value());
    // Another basemap has another origin, so the pixel moves while the stored world position stays
    // the same.
    EXPECT_GT(imagery[0]["px"].get<double>(), 0.0);
    EXPECT_EQ(imagery[0]["x"], -607000.0);
}

TEST(TrailCommands, ClearingEmptiesTheTrailAndForgetsThePreviousOne) {
    WaypointHarness w;
    // With no previous trail set, the answer is a record with empty lists, not null or an error.
    EXPECT_EQ(w.h.sync("get_previous_trail").value(), R"({"segmentsCm":[],"segmentsPx":[]})");
    {
        *w.app_state.previous_trail.lock() = w.dirs.root() / "old.jsonl";
    }
    std::ofstream(w.dirs.root() / "old.jsonl") << R"({"t":"x","x":0,"y":0,"z":0})" << "\n"
                                                << R"({"t":"x","x":100,"y":200,"z":0})" << "\n";
    // The first 41 characters cover exactly the centimetre segments; the pixel values after them
    // are left out of the comparison.
    EXPECT_EQ(w.h.sync("get_previous_trail").value().substr(0, 41), R"({"segmentsCm":[[[0.0,0.0],[100.0,200.0]]])");

    w.move_to(0, 0);
    w.move_to(50000, 0);
    EXPECT_EQ(w.h.sync("clear_trail").value(), "null");
    // The event carries no segments at all, whereas get_current_trail below reports one segment
    // without points.
    EXPECT_EQ(w.outlets->events.back(),
              (std::pair<std::string, std::string>{"trail://changed", R"({"segmentsCm":[],"segmentsPx":[]})"}));
    EXPECT_EQ(w.h.sync("get_current_trail").value(), R"({"segmentsCm":[[]],"segmentsPx":[[]]})");
    // Back to the answer given before a previous trail was set.
    EXPECT_EQ(w.h.sync("get_previous_trail").value(), R"({"segmentsCm":[],"segmentsPx":[]})");
}

}  // namespace
