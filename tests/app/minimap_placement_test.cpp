/*
 * Checks the geometry of the overlay: JSON settings and shared values become an OverlaySettings
 * snapshot, and that snapshot plus the game's client rectangle and a display scale become window
 * placements. The snapshot is built once by the settings helper and then handed to the placement
 * functions, so a wrong conversion would surface later as a shifted window. Expected positions and
 * sizes are in physical pixels, while the last two members of a WindowPlacement hold the size
 * before scaling. Each test passes its inputs directly, so neither a window nor a running game is
 * needed.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/minimap_placement.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using app::ClientRect;
using app::WindowPlacement;
using base::Json;

const ClientRect kFullHd{0, 0, 1920, 1080};

// Leaving out shared gives value-initialised shared values, which the default-placement cases rely
// on for a minimap of bare size with no panels below it.
app::OverlaySettings settings(const Json& tree, app::OverlaySharedValues shared = {}) {
    return app::overlay_settings_from(tree, shared);
}

TEST(OverlaySnapshot, DefaultsAndValuesOfTheWrongType) {
    const auto defaults = settings(Json::object());
    EXPECT_EQ(defaults, app::OverlaySettings{});
    const auto wrong = settings(Json::parse(R"({
        "minimap": {"size_px": "300", "margin_px": true, "corner": 3, "visible": "no", "click_through": 0,
                    "show_tabbar": null, "profiles": [1]},
        "poll": {"game_rect_ms": "5", "topmost_ms": [1]},
        "feed": {"enabled": 0}, "hud": "off", "clock": {"enabled": "yes"}})"));
    // Start from the defaults and change only profiles: every other mistyped value must fall back
    // on its own without spoiling its neighbours.
    app::OverlaySettings expected;
    expected.profiles = Json::array({1});  // any JSON value is kept as it is
    EXPECT_EQ(wrong, expected);
}

TEST(OverlaySnapshot, NumbersPassThroughAndPanelsSizeTheMinimap) {
    const auto s = settings(Json::parse(R"({
        "minimap": {"size_px": 300.5, "margin_px": 0, "corner": "bottom-right", "click_to_expand": true},
        "poll": {"game_rect_ms": 1500.9, "topmost_ms": -4},
        "vornpilot": {"enabled": true}})"),
                            {false, false, 1, 2, true});
    // Sizes keep their fraction, but the poll intervals become unsigned integers: 1500.9 is cut to
    // 1500 and -4 is held at 0. Converting an out-of-range double directly would be undefined in
    // C++, so the limits matter.
    EXPECT_EQ(s.size_px, 300.5);
    EXPECT_EQ(s.margin_px, 0);
    EXPECT_EQ(s.game_rect_ms, 1500u);
    EXPECT_EQ(s.topmost_ms, 0u);
    EXPECT_EQ(s.corner, app::Corner::BottomRight);
    EXPECT_FALSE(s.pass_through);
    EXPECT_EQ(s.panel_px, 124);
    EXPECT_EQ(s.quests_px, 2 * 14 + 26);
    EXPECT_EQ(s.voice_px, 26);

    struct Case {
        const char* tree;
        app::OverlaySharedValues shared;
        double panel, quests;
    };
    // The quest list is 26 high plus 14 per quest: the count of 2 above gave 54, and 0 still gives
    // 26. A count of -1 means no list at all, so zero and -1 must not be merged. The last case
    // shows that hiding the overlay panel leaves the quest list standing.
    const Case cases[] = {
        {R"({})", {true, false, 0, 0, false}, 108, 26},                         // on the server
        {R"({})", {true, false, 0, -1, false}, 108, 0},                         // no quest list
        {R"({})", {false, false, 0, 3, true}, 0, 0},                            // neither service
        {R"({"corvanth": {"dino_enabled": false}})", {true, false, 0, 1, false}, 0, 0},
        {R"({"corvanth": {"show_quests_panel": false}})", {true, false, 0, 1, false}, 108, 0},
        {R"({"vornpilot": {"enabled": true, "show_overlay_panel": false}})", {false, false, 0, 0, false}, 0, 26},
    };
    for (const auto& c : cases) {
        const auto got = settings(Json::parse(c.tree), c.shared);
        EXPECT_EQ(got.panel_px, c.panel) << c.tree;
        EXPECT_EQ(got.quests_px, c.quests) << c.tree;
    }
    // The second shared value is the expanded state; an expanded minimap must take the mouse,
    // whatever the click settings are.
    EXPECT_FALSE(settings(Json::object(), {false, true, 0, -1, false}).pass_through);
    EXPECT_EQ(settings(Json::parse(R"({"poll": {"game_rect_ms": 1e30}})")).game_rect_ms,
              std::numeric_limits<std::uint64_t>::max());
}

TEST(MinimapPlacementFor, ProfileEntriesCountOnlyWhenWithinBounds) {
    // Keys are the client's width and height. Fractions include both ends, so 1 is accepted and
    // 1.5 is not; a size of 180 passes while 120 is refused. A refused entry yields no placement,
    // leaving the caller to use the corner instead of a corrected value.
    const Json profiles = Json::parse(R"({
        "1920x1080": {"leftPct": 0.5, "topPct": 0, "sizePx": 300},
        "1280x720": {"leftPct": 1, "topPct": 1, "sizePx": 180, "anchored": true},
        "800x600": {"leftPct": 0.5, "topPct": 0, "sizePx": 120},
        "1024x768": {"leftPct": 1.5, "topPct": 0, "sizePx": 300},
        "640x480": {"leftPct": "0.5", "topPct": 0, "sizePx": 300},
        "1600x900": {"leftPct": 0, "topPct": 0, "sizePx": 700, "anchored": "yes"}})");
    const auto full = app::minimap_placement_for(profiles, kFullHd);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size_px, 300);
    EXPECT_FALSE(full->anchored);
    // The origin of 5, 5 plays no part in the lookup; only the size selects the entry.
    EXPECT_TRUE(app::minimap_placement_for(profiles, ClientRect{5, 5, 1280, 720})->anchored);
    for (const ClientRect& rect : {ClientRect{0, 0, 800, 600}, ClientRect{0, 0, 1024, 768}, ClientRect{0, 0, 640, 480},
                                   ClientRect{0, 0, 1600, 900}, ClientRect{0, 0, 1, 1}}) {
        EXPECT_FALSE(app::minimap_placement_for(profiles, rect)) << rect.width;
    }
    EXPECT_FALSE(app::minimap_placement_for(profiles, std::nullopt));
    EXPECT_FALSE(app::minimap_placement_for(Json::array(), kFullHd));
}

TEST(MinimapPlacement, CornersProfilesExpandedAndScale) {
    struct Case {
        const char* name;
        const char* tree;
        app::OverlaySharedValues shared;
        ClientRect game;
        double scale;
        WindowPlacement want;
    };
    // With the default size 260 and margin 16, bottom-right gives x = 1920 - 260 - 16 = 1644.
    // Panels add 124 + 54 + 26 = 204 to the height, so y becomes 1080 - 464 - 16 = 600. A free
    // profile takes its fraction of the space left over: 0.5 * (1920 - 300) = 810. An anchored one
    // keeps only its size and uses the corner. At scale 1.25 both the size and the margin grow, to
    // 325 and 20.
    const Case cases[] = {
        {"defaults", "{}", {}, kFullHd, 1, {16, 16, 260, 260, 260, 260}},
        {"bottom-right", R"({"minimap": {"corner": "bottom-right"}})", {}, kFullHd, 1, {1644, 804, 260, 260, 260, 260}},
        {"panels", R"({"minimap": {"corner": "bottom-right"}, "vornpilot": {"enabled": true}})", {false, false, 1, 2, true},
         kFullHd, 1, {1644, 600, 260, 464, 260, 464}},
        {"expanded", "{}", {false, true, 0, -1, false}, kFullHd, 1, {539, 119, 842, 842, 0.78 * 1080, 0.78 * 1080}},
        {"profile", R"({"minimap": {"profiles": {"1920x1080": {"leftPct": 0.5, "topPct": 0, "sizePx": 300}}}})", {},
         kFullHd, 1, {810, 0, 300, 300, 300, 300}},
        {"anchored", R"({"minimap": {"corner": "top-right", "profiles": {"1920x1080":
            {"leftPct": 0.5, "topPct": 0.5, "sizePx": 200, "anchored": true}}}})", {}, kFullHd, 1,
         {1920 - 200 - 16, 16, 200, 200, 200, 200}},
        {"scale 1.25 offset game", R"({"minimap": {"corner": "bottom-left"}})", {}, ClientRect{100, 50, 1600, 900}, 1.25,
         {120, 50 + 900 - 325 - 20, 325, 325, 260, 260}},
    };
    for (const auto& c : cases) {
        const auto s = settings(Json::parse(c.tree), c.shared);
        const auto got = app::minimap_placement(c.game, s, c.scale);
        EXPECT_EQ(got.x, c.want.x) << c.name;
        EXPECT_EQ(got.y, c.want.y) << c.name;
        EXPECT_EQ(got.width, c.want.width) << c.name;
        EXPECT_EQ(got.height, c.want.height) << c.name;
        EXPECT_DOUBLE_EQ(got.logical_width, c.want.logical_width) << c.name;
        EXPECT_DOUBLE_EQ(got.logical_height, c.want.logical_height) << c.name;
    }
}

TEST(FollowerPlacement, PanelsScaleWithTheGameHeightAndBarsCentre) {
    EXPECT_EQ(app::panel_placement(kFullHd, app::Panel::Clock, true), (WindowPlacement{0, 0, 601, 451, 400, 300}));
    EXPECT_EQ(app::panel_placement(kFullHd, app::Panel::Clock, false), (WindowPlacement{1319, 0, 601, 451, 400, 300}));
    EXPECT_EQ(app::panel_placement(kFullHd, app::Panel::Hud, false), (WindowPlacement{1469, 719, 451, 361, 300, 240}));
    struct Size {
        int height;
        int clock_w, clock_h, hud_w, hud_h;
    };
    // The short and tall games reach the limits of the scaling: half the base size at height 300
    // and three times at 2400, so the clock stays between 200 x 150 and 1200 x 900.
    for (const Size& c : {Size{719, 400, 300, 300, 240}, Size{300, 200, 150, 150, 120}, Size{2400, 1200, 900, 900, 720}}) {
        const ClientRect game{0, 0, 1000, c.height};
        const auto clock = app::panel_placement(game, app::Panel::Clock, true);
        const auto hud = app::panel_placement(game, app::Panel::Hud, true);
        EXPECT_EQ(clock.width, c.clock_w) << c.height;
        EXPECT_EQ(clock.height, c.clock_h) << c.height;
        EXPECT_EQ(hud.width, c.hud_w) << c.height;
        EXPECT_EQ(hud.height, c.hud_h) << c.height;
    }
    // Scale 1.25 over a 1919-pixel client: 900 pixels wide at 509, 10 below the top; the banner
    // under the tab bar at 65.
    const ClientRect odd{0, 0, 1919, 1000};
    // The height 38 * 1.25 = 47.5 rounds up to 48, whereas the centred x of (1919 - 900) / 2 =
    // 509.5 drops to 509.
    EXPECT_EQ(app::bar_placement(odd, 720, 38, 8, 1.25), (WindowPlacement{509, 10, 900, 48, 720, 38}));
    EXPECT_EQ(app::bar_placement(odd, 620, 34, 52, 1.25).y, 65);
    // Wider than the client: starts left of it.
    EXPECT_EQ(app::bar_placement(ClientRect{0, 0, 600, 400}, 900, 38, 8, 1).x, -150);
}

TEST(FollowerPlacement, WarPanelSideFollowsTheMinimap) {
    EXPECT_FALSE(app::clock_goes_left(settings(Json::object()), kFullHd));
    EXPECT_TRUE(app::clock_goes_left(settings(Json::parse(R"({"minimap": {"corner": "bottom-right"}})")), std::nullopt));
    // This entry puts the minimap's centre at 810 + 150 = 960, exactly the middle of the client,
    // and the war panel is still expected on the left.
    const auto profiled = settings(Json::parse(
        R"({"minimap": {"corner": "top-right", "profiles": {"1920x1080": {"leftPct": 0.5, "topPct": 0, "sizePx": 300}}}})"));
    EXPECT_TRUE(app::clock_goes_left(profiled, kFullHd));
    auto anchored = profiled;
    anchored.profiles["1920x1080"]["anchored"] = true;
    anchored.corner = app::Corner::TopLeft;
    EXPECT_FALSE(app::clock_goes_left(anchored, kFullHd));
}

TEST(Nearest, HalvesAwayFromZeroHeldInRange) {
    EXPECT_EQ(app::nearest(2.5), 3);
    EXPECT_EQ(app::nearest(-2.5), -3);
    // Values beyond 32 bits stop at the nearest limit, and NaN, which no range comparison would
    // catch, becomes 0.
    EXPECT_EQ(app::nearest(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(app::nearest(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(app::nearest(std::nan("")), 0);
}

}  // namespace
