/*
 * Checks how the game's window is picked from a fake desktop, how its client rectangle is read and
 * how another overlay process is noticed. Each test fills a FakeWindowSystem with processes and
 * window records and then asks the app functions about it, so no real desktop is needed. Windows
 * and process names are tied together by pid alone, so a window counts as the game's only when its
 * pid was also given the matching name.
 */
#include <gtest/gtest.h>

#include "app/game_window.hpp"
#include "platform/window_system.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using platform::FakeWindowSystem;
using platform::ScreenRect;

FakeWindowSystem::Record window_of(platform::ProcessId pid, int width, int height) {
    FakeWindowSystem::Record record;
    record.pid = pid;
    record.client = ScreenRect{0, 0, width, height};
    return record;
}

TEST(FindProcessWindow, LargestVisibleUnownedWindowOfAllMatchingProcesses) {
    FakeWindowSystem windows;
    windows.set_process(10, "TheVornClient-Win64-Shipping.exe");
    // The same name in capitals: window 2 can only win if the comparison ignores case.
    windows.set_process(11, "THEVORNCLIENT-WIN64-SHIPPING.EXE");
    windows.set_process(12, "other.exe");
    windows.set_window(1, window_of(10, 800, 600));
    windows.set_window(2, window_of(11, 1024, 768));  // the other process of the game wins
    windows.set_window(3, window_of(12, 1920, 1080));  // not the game
    auto owned = window_of(10, 1900, 1000);
    owned.owned = true;
    windows.set_window(4, owned);
    auto hidden = window_of(10, 1900, 1000);
    hidden.visible = false;
    windows.set_window(5, hidden);
    auto vanished = window_of(10, 0, 0);
    vanished.client.reset();
    windows.set_window(6, vanished);
    // 1024 x 768 = 786432 beats 800 x 600 = 480000. The two 1900 x 1000 windows would beat both if
    // owned or hidden ones counted.
    EXPECT_EQ(app::find_process_window(windows, app::GAME_EXE), platform::WindowId{2});

    // A minimised window still counts, and a frame adds to the area.
    windows.edit(1, [](auto& r) {
        r.iconic = true;
        r.frame = 200;
    });
    // The client area of window 1 is still 480000, below the 786432 of window 2, so it can win
    // only through its frame.
    EXPECT_EQ(app::find_process_window(windows, app::GAME_EXE), platform::WindowId{1});
}

TEST(FindProcessWindow, EqualAreasGoToTheLargerIdAndEmptyWindowsNeverCount) {
    FakeWindowSystem windows;
    windows.set_process(10, "TheVornClient-Win64-Shipping.exe");
    windows.set_window(7, window_of(10, 640, 480));
    windows.set_window(9, window_of(10, 480, 640));
    windows.set_window(12, window_of(10, 0, 480));
    // Both areas are 307200, so the id decides; 12 is higher still but has no width.
    EXPECT_EQ(app::find_process_window(windows, app::GAME_EXE), platform::WindowId{9});

    FakeWindowSystem only_empty;
    only_empty.set_process(10, "TheVornClient-Win64-Shipping.exe");
    only_empty.set_window(12, window_of(10, 0, 480));
    EXPECT_EQ(app::find_process_window(only_empty, app::GAME_EXE), std::nullopt);
    FakeWindowSystem no_game;
    // Pid 10 has no process name here, so its window cannot match.
    no_game.set_window(1, window_of(10, 640, 480));
    EXPECT_EQ(app::find_process_window(no_game, app::GAME_EXE), std::nullopt);
}

TEST(GameWindow, ClientRectAndOtherOverlays) {
    FakeWindowSystem windows;
    auto game = window_of(10, 1920, 1080);
    game.client = ScreenRect{10, -20, 1920, 1080};
    game.frame = 4;
    windows.set_window(1, game);
    // The frame of 4 leaves the client rectangle as it is, and the negative y is kept.
    EXPECT_EQ(app::client_rect_on_screen(windows, 1), (app::ClientRect{10, -20, 1920, 1080}));
    EXPECT_EQ(app::client_rect_on_screen(windows, 2), std::nullopt);

    EXPECT_FALSE(app::other_overlay_running(windows));
    // This very process under one of the names does not count.
    windows.set_process(platform::current_process_id(), "TheVornZandriOverlay.exe");
    EXPECT_FALSE(app::other_overlay_running(windows));
    windows.set_process(platform::current_process_id() + 1, "corvanth-map-overlay.exe");
    EXPECT_TRUE(app::other_overlay_running(windows));
}

}  // namespace
