/*
 * Drives the minimap supervisor tick by tick against a fake window system and checks when the
 * overlay windows appear, hide, are rebuilt and regain their place above the game. Time is counted
 * in ticks of 250 ms, so the tick counts below are exact boundaries. The rig copies window
 * visibility into the fake system around each tick; tests that call the overlay functions without
 * ticking must call mirror themselves. Expanded state, panel side and HUD edit mode live in
 * process-wide flags that the rig resets on construction, so one test cannot leak them into the
 * next. The last two tests cover the memory and visibility of the web views.
 */
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "app/minimap_supervisor.hpp"
#include "app/webview_mem.hpp"
#include "overlay_rig.hpp"

namespace {

using app_test::kGame;
using app_test::OverlayRig;
namespace overlay = thevorn_overlay_lib::app;
namespace flags = thevorn_overlay_lib::commands;

TEST(MinimapTick, ShowsOverTheGameAndHidesOnTheFourthTickWithoutTheForeground) {
    OverlayRig rig;
    overlay::MinimapSupervisor supervisor(rig.host);
    rig.tick(supervisor);
    auto* minimap = rig.window("minimap");
    ASSERT_NE(minimap, nullptr);
    EXPECT_TRUE(supervisor.shown());
    EXPECT_TRUE(minimap->is_visible());
    const auto rect = minimap->physical_rect();
    EXPECT_EQ(rect.x, 16);
    EXPECT_EQ(rect.y, 16);
    EXPECT_EQ(rect.width, 260);
    EXPECT_EQ(rect.height, 260);
    EXPECT_TRUE(minimap->ignores_cursor_events());
    EXPECT_TRUE(rig.windows->is_topmost(*minimap->native_handle()));
    // The followers that are on by default came along: tab bar, banner, HUD; no war panel.
    EXPECT_TRUE(rig.window("tabbar")->is_visible());
    EXPECT_TRUE(rig.window("banner")->is_visible());
    EXPECT_TRUE(rig.window("hud")->is_visible());
    EXPECT_EQ(rig.window("clock"), nullptr);
    EXPECT_FALSE(rig.window("tabbar")->ignores_cursor_events());
    EXPECT_TRUE(rig.window("hud")->ignores_cursor_events());

    // Three ticks without the game in front are tolerated, so a brief loss of focus causes no
    // flicker; the fourth hides the minimap and its followers together. Coming back has no such
    // delay and takes one tick.
    rig.windows->set_foreground(std::nullopt);
    rig.tick(supervisor, 3);
    EXPECT_TRUE(minimap->is_visible());
    rig.tick(supervisor);
    EXPECT_FALSE(minimap->is_visible());
    EXPECT_FALSE(rig.window("hud")->is_visible());
    EXPECT_FALSE(rig.window("tabbar")->is_visible());
    rig.windows->set_foreground(kGame);
    rig.tick(supervisor);
    EXPECT_TRUE(minimap->is_visible());
}

TEST(MinimapTick, MinimisedGameHidesAtOnceAndLookupsNeedTwoMisses) {
    OverlayRig rig;
    // An interval of 0 makes every tick look the game up, so the two misses below fall on two
    // consecutive ticks.
    rig.settings = base::Json::parse(R"({"poll": {"game_rect_ms": 0}})");
    overlay::MinimapSupervisor supervisor(rig.host);
    rig.tick(supervisor);
    ASSERT_TRUE(supervisor.shown());
    // Minimising is seen on the window itself, so it skips both the grace ticks for lost focus and
    // the second miss needed for a failed lookup.
    rig.windows->edit(kGame, [](auto& r) { r.iconic = true; });
    rig.tick(supervisor);
    EXPECT_FALSE(supervisor.shown());
    rig.windows->edit(kGame, [](auto& r) { r.iconic = false; });
    rig.tick(supervisor);
    ASSERT_TRUE(supervisor.shown());

    rig.windows->remove_process(app_test::kGamePid);
    rig.tick(supervisor);  // one failed lookup keeps the kept window
    EXPECT_TRUE(supervisor.game_present());
    EXPECT_TRUE(supervisor.shown());
    rig.tick(supervisor);
    EXPECT_FALSE(supervisor.game_present());
    EXPECT_FALSE(supervisor.shown());
}

TEST(MinimapTick, LooksTheGameUpOnlyEveryGameRectInterval) {
    OverlayRig rig;
    overlay::MinimapSupervisor supervisor(rig.host);
    // Ticks 1 to 8 cover 0 to 1750 ms, so the lookups fall on ticks 1 and 5; a ninth tick would
    // reach 2000 ms and add a third.
    rig.tick(supervisor, 8);
    EXPECT_EQ(rig.windows->process_lookups(), 2u);  // at the first tick and after 1000 ms
}

TEST(MinimapTick, MainWindowInFrontCollapsesAndHides) {
    OverlayRig rig;
    overlay::MinimapSupervisor supervisor(rig.host);
    rig.tick(supervisor);
    EXPECT_TRUE(overlay::toggle_minimap_expand(*rig.host));
    // Cursor handling changes inside the toggle itself, before any tick, while the new size and
    // the hidden followers wait for the next tick.
    EXPECT_FALSE(rig.window("minimap")->ignores_cursor_events());
    EXPECT_EQ(rig.take_events(), (std::vector<std::string>{"minimap://expanded true"}));
    rig.tick(supervisor);
    // Expanded: centred at 0.78 of the shorter side, the followers away.
    const auto rect = rig.window("minimap")->physical_rect();
    EXPECT_EQ(rect.x, 539);
    EXPECT_EQ(rect.y, 119);
    EXPECT_EQ(rect.width, 842);
    EXPECT_FALSE(rig.window("hud")->is_visible());

    // Our own main window in front is a deliberate switch, so one tick is enough. The expanded
    // flag must be cleared too, or the minimap would return expanded, and the page is told through
    // the event.
    rig.windows->set_foreground(*rig.main()->native_handle());
    rig.tick(supervisor);
    EXPECT_FALSE(supervisor.shown());
    EXPECT_FALSE(flags::minimap_expanded());
    EXPECT_EQ(rig.take_events(), (std::vector<std::string>{"minimap://expanded false"}));
}

TEST(MinimapTick, NotAMemberNoMinimapAndNoProcessWalk) {
    OverlayRig rig;
    rig.member = false;
    overlay::MinimapSupervisor supervisor(rig.host);
    // Twelve ticks span several lookup intervals, so a count of 0 proves that the membership check
    // comes before the process lookup. The minimap window exists because the rig built it; the HUD
    // is never created.
    rig.tick(supervisor, 12);
    EXPECT_FALSE(supervisor.shown());
    EXPECT_FALSE(rig.window("minimap")->is_visible());
    EXPECT_EQ(rig.window("hud"), nullptr);
    EXPECT_EQ(rig.windows->process_lookups(), 0u);
    // Signed in: the very next tick looks the game up and shows the minimap.
    rig.member = true;
    rig.tick(supervisor);
    EXPECT_EQ(rig.windows->process_lookups(), 1u);
    EXPECT_TRUE(supervisor.shown());
    rig.member = false;
    rig.tick(supervisor, 8);
    EXPECT_FALSE(rig.window("minimap")->is_visible());
    EXPECT_EQ(rig.windows->process_lookups(), 1u);
    rig.member = true;
    // Losing membership also discards the lookup schedule: the count rises to 2 on the first tick
    // after signing in again.
    rig.tick(supervisor);
    EXPECT_EQ(rig.windows->process_lookups(), 2u);
    EXPECT_TRUE(supervisor.shown());
}

TEST(MinimapTick, AVanishedMinimapIsRebuiltAtOnceThenEveryFiveSeconds) {
    OverlayRig rig;
    overlay::MinimapSupervisor supervisor(rig.host);
    rig.tick(supervisor);
    ASSERT_TRUE(rig.window("minimap")->destroy());
    // The first rebuild is tried on the tick that finds the window missing. Its failure starts the
    // wait: 19 ticks make 4750 ms and the twentieth reaches 5000 ms, even though creation works
    // again from the start of the wait.
    rig.started.backend->fail_create = true;
    rig.tick(supervisor);  // the rebuild fails
    EXPECT_EQ(rig.window("minimap"), nullptr);
    rig.started.backend->fail_create = false;
    rig.tick(supervisor, 19);  // waits 5 s
    EXPECT_EQ(rig.window("minimap"), nullptr);
    rig.tick(supervisor);
    ASSERT_NE(rig.window("minimap"), nullptr);
    // The previous tick is only required to create the window; being visible is checked one tick
    // later.
    rig.tick(supervisor);
    EXPECT_TRUE(rig.window("minimap")->is_visible());
}

TEST(MinimapTick, WarPanelSideIsAnnouncedOncePerChangeAndFollowersComeBack) {
    OverlayRig rig;
    rig.settings = base::Json::parse(R"({"clock": {"enabled": true}, "minimap": {"corner": "top-right"}})");
    overlay::MinimapSupervisor supervisor(rig.host);
    // The rig starts with the side flag false, so the first placement on the left is a change and
    // sends true. The remaining ticks keep the same side and must stay silent.
    rig.tick(supervisor, 3);
    EXPECT_EQ(rig.take_events(), (std::vector<std::string>{"clock://side true"}));
    const auto clock = rig.window("clock")->physical_rect();
    EXPECT_EQ(clock.x, 0);
    EXPECT_EQ(clock.width, 601);
    rig.settings["minimap"]["corner"] = "top-left";
    rig.tick(supervisor, 2);
    EXPECT_EQ(rig.take_events(), (std::vector<std::string>{"clock://side false"}));
    // Now on the right edge: 1920 - 601 = 1319. The HUD sits in the bottom-right corner at 1920 -
    // 451 = 1469 and 1080 - 361 = 719.
    EXPECT_EQ(rig.window("clock")->physical_rect().x, 1319);
    const auto hud = rig.window("hud")->physical_rect();
    EXPECT_EQ(hud.x, 1469);
    EXPECT_EQ(hud.y, 719);

    // Hidden by someone else, keep-above lost: both mended on the next tick.
    ASSERT_TRUE(rig.window("hud")->hide());
    const auto hud_handle = *rig.window("hud")->native_handle();
    rig.windows->edit(hud_handle, [](auto& r) { r.topmost = false; });
    rig.tick(supervisor);
    EXPECT_TRUE(rig.window("hud")->is_visible());
    EXPECT_TRUE(rig.windows->is_topmost(hud_handle));
    // Minimised by another program (still "visible" to the toolkit): brought back, the minimap too.
    rig.window("hud")->minimized = true;
    rig.window("minimap")->minimized = true;
    rig.tick(supervisor);
    EXPECT_FALSE(rig.window("hud")->minimized);
    EXPECT_FALSE(rig.window("minimap")->minimized);
    // Edit mode: the HUD and war panel take the cursor, also when built or shown afterwards.
    overlay::hud_set_edit(*rig.host, true);
    EXPECT_FALSE(rig.window("clock")->ignores_cursor_events());
    EXPECT_EQ(rig.take_events(), (std::vector<std::string>{"hud://edit true"}));
    // A rebuilt HUD must read the edit flag rather than start click-through, otherwise losing the
    // window during editing would leave the user unable to grab it.
    ASSERT_TRUE(rig.window("hud")->destroy());
    rig.tick(supervisor);
    ASSERT_NE(rig.window("hud"), nullptr);
    EXPECT_TRUE(rig.window("hud")->is_visible());
    EXPECT_FALSE(rig.window("hud")->ignores_cursor_events());
    overlay::hud_set_edit(*rig.host, false);
    EXPECT_TRUE(rig.window("hud")->ignores_cursor_events());
}

TEST(MinimapTick, TopmostIsCheckedEveryTopmostInterval) {
    OverlayRig rig;
    overlay::MinimapSupervisor supervisor(rig.host);
    rig.tick(supervisor);
    const auto handle = *rig.window("minimap")->native_handle();
    // The lost flag goes unnoticed through 1500 ms; the check is due on the eighth tick after the
    // first, at 2000 ms. Followers are mended sooner, on the next tick.
    rig.windows->edit(handle, [](auto& r) { r.topmost = false; });
    rig.tick(supervisor, 6);
    EXPECT_FALSE(rig.windows->is_topmost(handle));
    rig.tick(supervisor, 2);  // 2000 ms since the start
    EXPECT_TRUE(rig.windows->is_topmost(handle));
}

TEST(MinimapMoveTo, FractionsOfTheFreeSpaceAndItsErrors) {
    OverlayRig rig;
    rig.windows->edit(kGame, [](auto& r) { r.client = platform::ScreenRect{100, 50, 1000, 800}; });
    // The window's real size counts, not the configured one. The free space is 1000 - 260 = 740 by
    // 800 - 400 = 400, so half of each gives x = 100 + 370 = 470 and y = 50 + 200 = 250.
    ASSERT_TRUE(rig.window("minimap")->resize(260, 400));
    ASSERT_TRUE(overlay::minimap_move_to(*rig.host, 0.5, 0.5));
    EXPECT_EQ(rig.window("minimap")->physical_rect().x, 470);
    EXPECT_EQ(rig.window("minimap")->physical_rect().y, 250);
    for (auto [left, top] : {std::pair{std::nan(""), 0.0}, std::pair{1.2, 0.0}, std::pair{0.0, -0.1}}) {
        EXPECT_EQ(overlay::minimap_move_to(*rig.host, left, top).error(), "La posición del minimapa no es válida.");
    }
    rig.windows->remove_process(app_test::kGamePid);
    EXPECT_EQ(overlay::minimap_move_to(*rig.host, 0, 0).error(), "No se encontró la ventana del juego.");
    // Bring the game back first, so that the missing minimap is the only reason left for the
    // error.
    rig.windows->set_process(app_test::kGamePid, std::string(overlay::GAME_EXE));
    ASSERT_TRUE(rig.window("minimap")->destroy());
    EXPECT_EQ(overlay::minimap_move_to(*rig.host, 0, 0).error(), "No se encontró la ventana del minimapa.");
}

TEST(WebviewMemory, TrimOnlyWhenStillHiddenAndNothingHappenedSince) {
    OverlayRig rig;
    auto* minimap = rig.window("minimap");
    rig.mirror();
    // Hidden, then shown again before the check: no trim.
    const auto first = overlay::bump_window_generation("minimap");
    overlay::restore_webview(*rig.host, "minimap");
    EXPECT_FALSE(overlay::webview_trim_check(*rig.host, "minimap", first));
    // Two hides: only the later one trims.
    const auto early = overlay::bump_window_generation("minimap");
    const auto late = overlay::bump_window_generation("minimap");
    EXPECT_FALSE(overlay::webview_trim_check(*rig.host, "minimap", early));
    EXPECT_TRUE(overlay::webview_trim_check(*rig.host, "minimap", late));
    EXPECT_EQ(minimap->memory_target(), shell::MemoryTarget::Low);
    overlay::restore_webview(*rig.host, "minimap");
    EXPECT_EQ(minimap->memory_target(), shell::MemoryTarget::Normal);
    // A shown window is never trimmed; nor is one never registered.
    ASSERT_TRUE(minimap->show());
    rig.mirror();
    // The ticket is fresh here, so only the window's visibility, copied by mirror, can refuse the
    // trim.
    EXPECT_FALSE(overlay::webview_trim_check(*rig.host, "minimap", overlay::bump_window_generation("minimap")));
    EXPECT_FALSE(overlay::webview_trim_check(*rig.host, "never", overlay::bump_window_generation("never")));
}

TEST(WebviewMemory, WatchdogHealsAShownWindowWithAHiddenWebviewOnce) {
    OverlayRig rig;
    auto* minimap = rig.window("minimap");
    overlay::register_window("minimap", *minimap->native_handle());
    ASSERT_TRUE(minimap->show());
    rig.mirror();
    EXPECT_EQ(overlay::watchdog_pass(*rig.host), 0);
    // Only the web view is hidden while its window stays shown, a state that would leave an empty
    // overlay. The pass returns how many windows it repaired, so the next one must return 0.
    minimap->hide_webview();
    EXPECT_EQ(overlay::watchdog_pass(*rig.host), 1);
    EXPECT_TRUE(minimap->webview_shown());
    EXPECT_EQ(overlay::watchdog_pass(*rig.host), 0);
    // A hidden main window is left alone.
    rig.main()->hide_webview();
    ASSERT_TRUE(rig.main()->hide());
    rig.mirror();
    EXPECT_EQ(overlay::watchdog_pass(*rig.host), 0);
    EXPECT_FALSE(rig.main()->webview_shown());
}

}  // namespace
