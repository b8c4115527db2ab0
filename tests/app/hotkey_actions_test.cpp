/*
 * Runs single hotkey actions by name against a state built in memory and checks what each one
 * leaves behind: changed settings, page events, window calls or a new waypoint. The fixture hands
 * out one action target whose window callbacks write words into a list and whose events land in
 * the fixture's outlets. A test sets the starting tree first, then asks for the target, which
 * builds the state on demand. The last test runs actions beside a second thread that patches the
 * same settings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/hotkeys/actions.hpp"
#include "store/settings_patch.hpp"
#include "../state/state_test_support.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using state_test::StateFixture;

class HotkeyActions : public StateFixture {
protected:
    base::Json settings_tree() const override { return tree_; }

    // Builds the state only when there is none, so a test that wants another starting tree sets
    // `tree_` and resets `state_` before calling this. The save callback reads `save_result_` when
    // it runs, not when it is installed.
    app::HotkeyActionTarget& target() {
        if (!state_) make_state([this](auto list) {
            saved_ = list.size();
            return save_result_;
        });
        target_.state = state_;
        // The shared pointer has an empty owner and only points at `outlets_`, so releasing it
        // deletes nothing. The fixture must outlive whatever uses it.
        target_.events = std::shared_ptr<thevorn_overlay_lib::store::PageEvents>(std::shared_ptr<void>(), &outlets_);
        target_.toggle_minimap_expand = [this] { windows_.push_back("expand"); };
        target_.toggle_map_view = [this](bool toggle) { windows_.push_back(toggle ? "map toggle" : "map show"); };
        target_.reload_pages = [this] { windows_.push_back("reload"); };
        return target_;
    }

    // Gives null when the path is absent. The value is copied out while the tree is locked.
    base::Json setting(const char* pointer) {
        auto tree = state_->settings->tree.lock();
        return tree->value(base::Json::json_pointer(pointer), base::Json());
    }

    base::Json tree_ = base::Json::object();
    app::HotkeyActionTarget target_;
    std::vector<std::string> windows_;
    std::size_t saved_ = 0;
    base::Status save_result_ = base::ok();
};

TEST_F(HotkeyActions, SettingsStepsAndToggles) {
    struct Case {
        base::Json start;  // the minimap/corvanth/vornpilot part of the tree
        std::vector<std::string> actions;
        const char* pointer;
        base::Json expected;
    };
    // Zoom multiplies or divides the radius by 1.35 and keeps it within 150 to 3000: 600 x 1.35 =
    // 810, 2500 x 1.35 = 3375 becomes 3000, 160 / 1.35 = 118.5 becomes 150. A missing or
    // non-numeric radius counts as 600, hence 444 from an empty tree. Opacity moves by 0.1 between
    // 0.25 and 1.0, starting from 0.85 when absent. Both quest panels end with the same value, and
    // names match by exact case.
    const Case cases[] = {
        {{{"minimap", {{"radius_m", 600}}}}, {"zoom_out"}, "/minimap/radius_m", 810.0},
        {{{"minimap", {{"radius_m", 2500.0}}}}, {"zoom_out"}, "/minimap/radius_m", 3000.0},
        {{{"minimap", {{"radius_m", 160.0}}}}, {"zoom_in"}, "/minimap/radius_m", 150.0},
        {base::Json::object(), {"zoom_in"}, "/minimap/radius_m", 444.0},
        {{{"minimap", {{"radius_m", "far"}}}}, {"zoom_out"}, "/minimap/radius_m", 810.0},
        {{{"minimap", {{"opacity", 0.85}}}}, {"opacity_up"}, "/minimap/opacity", 0.95},
        {{{"minimap", {{"opacity", 0.85}}}}, {"opacity_up", "opacity_up"}, "/minimap/opacity", 1.0},
        {{{"minimap", {{"opacity", 0.85}}}}, {"opacity_up", "opacity_up", "opacity_up"}, "/minimap/opacity", 1.0},
        {{{"minimap", {{"opacity", 0.3}}}}, {"opacity_down"}, "/minimap/opacity", 0.25},
        {base::Json::object(), {"opacity_down"}, "/minimap/opacity", 0.75},
        {{{"minimap", {{"visible", true}}}}, {"toggle_minimap"}, "/minimap/visible", false},
        {{{"minimap", {{"visible", false}}}}, {"toggle_minimap"}, "/minimap/visible", true},
        {base::Json::object(), {"toggle_minimap"}, "/minimap/visible", false},
        {{{"minimap", {{"click_through", "yes"}}}}, {"toggle_click_through"}, "/minimap/click_through", false},
        {{{"corvanth", {{"show_quests_panel", false}}}, {"vornpilot", {{"show_quests_panel", true}}}},
         {"toggle_quests"}, "/vornpilot/show_quests_panel", true},
        {{{"corvanth", {{"show_quests_panel", false}}}, {"vornpilot", {{"show_quests_panel", true}}}},
         {"toggle_quests"}, "/corvanth/show_quests_panel", true},
        {{{"minimap", {{"radius_m", 600.0}}}}, {"ZOOM_IN"}, "/minimap/radius_m", 600.0},
    };
    for (const auto& c : cases) {
        tree_ = c.start;
        // Without the reset, `target()` would keep the previous case's state and ignore the new
        // tree.
        state_.reset();
        outlets_.clear();
        auto& t = target();
        for (const auto& action : c.actions) app::run_hotkey_action(t, action);
        const auto value = setting(c.pointer);
        EXPECT_EQ(value, c.expected) << c.actions.front() << " " << c.pointer << " from " << c.start.dump();
        // JSON numbers compare equal across integer and float, so the comparison above would
        // accept 810 for 810.0. The stored type needs its own check.
        if (c.expected.is_number()) {
            EXPECT_TRUE(value.is_number_float()) << c.pointer;
        }
        // The use is counted once per call, even for the unknown name "ZOOM_IN", which changes no
        // setting.
        EXPECT_EQ(outlets_.named("count hotkey_used").size(), c.actions.size());
    }
}

TEST_F(HotkeyActions, WindowAndPageActions) {
    auto& t = target();
    for (const char* action : {"toggle_minimap_expand", "open_fullmap", "toggle_fullmap", "toggle_map_view", "reload_ui"}) {
        app::run_hotkey_action(t, action);
    }
    // "open_fullmap" asks for the map with toggle off, while "toggle_fullmap" and
    // "toggle_map_view" both ask with toggle on.
    EXPECT_EQ(windows_, (std::vector<std::string>{"expand", "map show", "map toggle", "map toggle", "reload"}));
    app::run_hotkey_action(t, "center_fullmap");
    app::run_hotkey_action(t, "toggle_voice_mute");
    EXPECT_EQ(outlets_.named("fullmap://center").size(), 1u);
    EXPECT_EQ(outlets_.named("voice://toggle-mute").size(), 1u);
    EXPECT_TRUE(outlets_.named("settings://changed").empty());
}

TEST_F(HotkeyActions, MarkHereNamesTheWaypointByLanguage) {
    const struct {
        base::Json language;
        const char* name;
    } cases[] = {{"en", "My position"}, {"es", "Mi posición"}, {"pt", "Mi posición"}, {nullptr, "Mi posición"}};
    for (const auto& c : cases) {
        tree_ = base::Json::object();
        // A null language stands for a tree without the key, which gets the Spanish name just as
        // "pt" does.
        if (!c.language.is_null()) tree_["language"] = c.language;
        state_.reset();
        outlets_.clear();
        auto& t = target();
        app::run_hotkey_action(t, "mark_here");  // no position yet: nothing
        EXPECT_TRUE(state_->waypoints.lock()->empty());
        EXPECT_TRUE(outlets_.named("waypoints://changed").empty());
        // The first and third numbers must come back as the waypoint's x and z. All are different,
        // so a mix-up would show.
        state_->tracker.lock()->update(1000.0, -2000.0, 300.0, 1.0);
        app::run_hotkey_action(t, "mark_here");
        auto list = *state_->waypoints.lock();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, c.name);
        EXPECT_EQ(list[0].x, 1000.0);
        EXPECT_EQ(list[0].z, 300.0);
        EXPECT_EQ(saved_, 1u);
        EXPECT_EQ(outlets_.named("waypoints://changed").size(), 1u);
    }
}

// The waypoint stays in memory and the event still goes out when the save callback returns a
// failure.
TEST_F(HotkeyActions, AFailedWaypointSaveStillAnnouncesTheWaypoint) {
    save_result_ = base::fail("disk full");
    auto& t = target();
    state_->tracker.lock()->update(1.0, 2.0, 3.0, 1.0);
    app::run_hotkey_action(t, "mark_here");
    EXPECT_EQ(state_->waypoints.lock()->size(), 1u);
    EXPECT_EQ(outlets_.named("waypoints://changed").size(), 1u);
}

// A page's patch racing the zoom steps: every change of both survives.
TEST_F(HotkeyActions, APagePatchRacingAZoomLosesNothing) {
    tree_ = {{"minimap", {{"radius_m", 600.0}}}, {"layers", base::Json::object()}};
    auto& t = target();
    // Holds the page thread back until the main thread is ready too, so that the two loops
    // overlap.
    std::atomic<bool> go{false};
    std::thread page([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            (void)thevorn_overlay_lib::store::apply_settings_patch(
                *state_->settings, outlets_, base::Json{{"layers", {{"l" + std::to_string(i), true}}}});
        }
    });
    go.store(true);
    // Each pair returns to its start: 600 to 810 and back, so one lost step would show in the
    // final radius. Zooming in first would not, as 444 x 1.35 is 599.4.
    for (int i = 0; i < 200; ++i) app::run_hotkey_action(t, i % 2 == 0 ? "zoom_out" : "zoom_in");
    page.join();
    auto layers = setting("/layers");
    EXPECT_EQ(layers.size(), 200u);
    EXPECT_EQ(setting("/minimap/radius_m"), 600.0);
}

}  // namespace
