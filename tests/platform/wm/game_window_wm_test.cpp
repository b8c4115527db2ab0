// The game-window lookup against a real X server with openbox and the fake game program.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/game_window.hpp"
#include "fake_game_process.hpp"
#include "platform/window_system.hpp"

namespace {

using namespace std::chrono_literals;
namespace app = thevorn_overlay_lib::app;
using wm_test::FakeGame;

// The window manager acts on its own time: poll until `ready` holds or 5 s pass.
bool eventually(const std::function<bool()>& ready) {
    // A steady clock keeps the limit at 5 s even if the system time is set while the test runs.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline: a condition that came true during the final sleep still
    // counts.
    return ready();
}

// Each test gets its own connection to the X server, opened in SetUp and dropped with the fixture.
class GameWindowWm : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = platform::open_x11_window_system();
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences an
        // empty windows_.
        ASSERT_TRUE(opened) << opened.error();
        windows_ = std::move(*opened);
    }

    // The lookup goes by executable name alone; the tests compare the process id themselves.
    std::optional<platform::WindowId> game_window() { return app::find_process_window(*windows_, app::GAME_EXE); }

    std::unique_ptr<platform::WindowSystem> windows_;
};

TEST_F(GameWindowWm, FindsTheGameFollowsItAndSkipsTransientAndHiddenWindows) {
    // Nothing may match before the start, otherwise the later lookups could find a window this
    // game does not own.
    EXPECT_EQ(game_window(), std::nullopt);
    FakeGame game({"--x", "100", "--y", "80", "--width", "800", "--height", "600"});
    // started() is empty when the program could not be spawned or printed nothing within 10 s.
    ASSERT_NE(game.started().find("window"), std::string::npos) << game.started();
    std::optional<platform::WindowId> found;
    // The assignment inside the condition keeps the id from the successful poll for the rest of
    // the test.
    ASSERT_TRUE(eventually([&] { return (found = game_window()).has_value(); }));
    EXPECT_EQ(windows_->window_process(*found), static_cast<platform::ProcessId>(game.pid()));

    // The client rectangle is the drawing area in screen coordinates, inside the frame.
    std::optional<app::ClientRect> rect;
    // The size is polled because the window manager may still be placing the window; rect holds
    // the last poll's answer afterwards.
    ASSERT_TRUE(eventually([&] {
        rect = app::client_rect_on_screen(*windows_, *found);
        return rect && rect->width == 800 && rect->height == 600;
    }));
    const auto outer = windows_->outer_rect(*found);
    ASSERT_TRUE(outer);
    EXPECT_LE(outer->x, rect->x);
    EXPECT_LE(outer->y, rect->y);
    // Widened before multiplying, so the area is computed in 64 bits; the frame must cover at
    // least 480000 pixels.
    EXPECT_GE(std::int64_t{outer->width} * outer->height, std::int64_t{800} * 600);

    // Larger windows that are transient or never mapped do not count; a larger plain one wins.
    EXPECT_EQ(game.command("transient 1200 900"), "ok");
    EXPECT_EQ(game.command("hidden 1200 900"), "ok");
    // Nothing can be polled for when the expected outcome is no change, so a fixed pause gives the
    // window manager time to act.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(game_window(), found);
    // 1000 x 700 is 700000 pixels against 480000 for the first window, so the lookup must switch.
    EXPECT_EQ(game.command("second 1000 700"), "ok");
    EXPECT_TRUE(eventually([&] { return game_window() != found; }));

    // found still names the first window. The position is checked with >= because a frame may push
    // the drawing area right and down of the requested point.
    EXPECT_EQ(game.command("move 300 200"), "ok");
    EXPECT_EQ(game.command("resize 900 500"), "ok");
    EXPECT_TRUE(eventually([&] {
        auto moved = app::client_rect_on_screen(*windows_, *found);
        return moved && moved->width == 900 && moved->height == 500 && moved->x >= 300 && moved->y >= 200;
    }));
}

TEST_F(GameWindowWm, MinimisedStillFoundActiveWindowAndVanishedWindowAnswersNone) {
    FakeGame game({"--width", "640", "--height", "480"});
    std::optional<platform::WindowId> found;
    ASSERT_TRUE(eventually([&] { return (found = game_window()).has_value(); }));
    EXPECT_EQ(game.command("activate"), "ok");
    EXPECT_TRUE(eventually([&] { return windows_->foreground() == found; }));
    EXPECT_EQ(game.command("minimise"), "ok");
    EXPECT_TRUE(eventually([&] { return windows_->is_iconic(*found); }));
    // Minimising must not lose the game: the same id is expected, not just some window.
    EXPECT_EQ(game_window(), found);
    EXPECT_EQ(game.command("restore"), "ok");
    EXPECT_TRUE(eventually([&] { return !windows_->is_iconic(*found) && windows_->is_mapped(*found); }));

    // The program ends instead of replying, so reading its output hits the end and gives an empty
    // line.
    EXPECT_EQ(game.command("close"), "");
    // wait_exit also reaps the child and clears its pid, so the destructor of game does not signal
    // it again.
    EXPECT_EQ(game.wait_exit(), 0);
    EXPECT_TRUE(eventually([&] { return !game_window().has_value(); }));
    // Queries of a destroyed window answer none instead of ending the process.
    EXPECT_EQ(windows_->client_rect(*found), std::nullopt);
    EXPECT_EQ(windows_->outer_rect(*found), std::nullopt);
    EXPECT_FALSE(windows_->is_mapped(*found));
    // These two calls return nothing that is checked; getting past them is the test.
    windows_->raise_topmost(*found);
    windows_->make_tool_window(*found);
    EXPECT_FALSE(windows_->is_topmost(*found));
}

TEST_F(GameWindowWm, WindowsPathAsFirstArgumentUnderAnotherLoader) {
    // As under Wine: the executable is a loader, the first argument the Windows path.
    const auto loader = std::filesystem::temp_directory_path() / ("wine64-preloader-" + std::to_string(::getpid()));
    // The copy's file name does not match the game, so a match can only come from the first
    // argument.
    std::filesystem::copy_file(THEVORN_FAKE_GAME, loader, std::filesystem::copy_options::overwrite_existing);
    {
        // The inner scope ends the program before its executable is removed.
        FakeGame game({"--width", "500", "--height", "400"}, loader.string(),
                      "C:\\Games\\TheVorn\\Binaries\\Win64\\TheVornClient-Win64-Shipping.exe");
        EXPECT_TRUE(windows_->process_ids_by_name(app::GAME_EXE).contains(static_cast<platform::ProcessId>(game.pid())));
        EXPECT_TRUE(eventually([&] { return game_window().has_value(); }));
    }
    std::filesystem::remove(loader);
}

}  // namespace
