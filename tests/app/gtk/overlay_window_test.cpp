// The minimap and its followers as real windows under Xvfb with openbox, over the fake game
// program: the application's own context, the desktop's window system, supervisor ticks run on
// the main loop between short pumps.
// GoogleTest before Xlib, whose None and Status macros clash with its names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../../platform/wm/fake_game_process.hpp"
#include "../../shell/gtk/harness.hpp"
#include "app/app_config.hpp"
#include "app/game_window.hpp"
#include "app/minimap_supervisor.hpp"
#include "app/overlay_host.hpp"
#include "app/window_registry.hpp"
#include "commands/overlay_flags.hpp"
#include "shell/gtk/backend.hpp"
#include "store/data_dirs.hpp"
#include "web/embedded_assets.hpp"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

namespace {

using namespace std::chrono_literals;
namespace app = thevorn_overlay_lib::app;
using gtk_test::pump_for;
using gtk_test::pump_until;
using wm_test::FakeGame;

// Builds the application anew for each test in a fresh folder, with an overlay host and a minimap
// window on top. The tests themselves add the fake game and the supervisor, and they look windows
// up by label through the window registry.
class OverlayWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp early but TearDown still runs, which is why it tests `application`
        // first.
        if (!shell::gtk::display_available()) GTEST_SKIP() << "no display";
        home = gtk_test::fresh_dir("overlay-windows");
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        // Neither flag belongs to an object of this fixture, so a value left by an earlier test
        // would carry over and could move the windows whose positions are checked below.
        thevorn_overlay_lib::commands::set_minimap_expanded(false);
        thevorn_overlay_lib::commands::set_clock_side_left(false);
        const auto local = thevorn_overlay_lib::store::local_data_dir();
        std::filesystem::create_directories(local);
        auto context = app::generated_context(shell::AssetTable(thevorn_overlay_lib::web::embedded_assets()), local);
        // Hidden, so that it does not compete with the game for the foreground.
        context.windows.front().visible = false;
        shell::gtk::GtkOptions options;
        options.dialogs_to_stderr = true;
        auto built = shell::Builder().build(std::move(context), shell::gtk::make_backend(options));
        ASSERT_TRUE(built) << built.error();
        application = *built;
        ASSERT_TRUE(application->start());
        auto windows = app::desktop_window_system();
        ASSERT_TRUE(windows);
        // The settings go in as a callback that reads the fixture's field when it is called, not
        // as a fixed value.
        host = std::make_shared<app::OverlayHost>(app::OverlayHost::Parts{
            application, windows, nullptr, [this] { return settings; }, [] { return true; }, [] { return false; }});
        application->manage(host);
        if (auto main = application->window("main")) app::register_window("main", *main->native_handle());
        ASSERT_TRUE(app::create_minimap_window(*host, 260, 260));
    }
    void TearDown() override {
        if (application) {
            // The short pump afterwards lets the main loop handle the destruction before the
            // folder is removed.
            for (auto& window : application->windows()) [[maybe_unused]] auto gone = window->destroy();
            pump_for(50ms);
        }
        gtk_test::remove_dir(home);
    }

    // Ticks until `done` holds (at most ~5 s), letting the window manager act in between.
    bool tick_until(app::MinimapSupervisor& supervisor, const std::function<bool()>& done) {
        for (int i = 0; i < 50; ++i) {
            supervisor.tick();
            pump_for(100ms);
            // Checked after both the tick and the pump, so the condition sees what the window
            // manager made of the tick. It runs once a round and may refresh variables of the
            // caller, as the `rect` waits do.
            if (done()) return true;
        }
        return false;
    }

    platform::WindowSystem& windows() { return host->windows(); }
    std::optional<platform::ScreenRect> client_of(const std::string& label) {
        // Gives nullopt for a label that is not registered, so a wait can ask for a window that
        // does not exist yet.
        auto handle = app::window_hwnd(label);
        return handle ? windows().client_rect(*handle) : std::nullopt;
    }
    bool mapped(const std::string& label) {
        // A label without a registered window counts as not mapped, so `!mapped(...)` alone does
        // not prove that the window ever existed.
        auto handle = app::window_hwnd(label);
        return handle && windows().is_mapped(*handle);
    }

    std::filesystem::path home;
    std::shared_ptr<shell::App> application;
    std::shared_ptr<app::OverlayHost> host;
    base::Json settings = base::Json::parse(R"({"clock": {"enabled": true}, "poll": {"game_rect_ms": 0}})");
};

TEST_F(OverlayWindows, MinimapAndFollowersSitOverTheActiveGameAndLeaveWithIt) {
    FakeGame game({"--x", "100", "--y", "60", "--width", "1280", "--height", "720"});
    std::optional<platform::WindowId> game_window;
    // The condition stores the window it finds, so `game_window` holds a value once the wait has
    // succeeded.
    ASSERT_TRUE(pump_until([&] { return (game_window = app::find_process_window(windows(), app::GAME_EXE)).has_value(); }, 5s));
    EXPECT_EQ(game.command("activate"), "ok");
    ASSERT_TRUE(pump_until([&] { return windows().foreground() == game_window; }, 5s));

    app::MinimapSupervisor supervisor(host);
    std::optional<app::ClientRect> rect;
    ASSERT_TRUE(tick_until(supervisor, [&] {
        // Read again each round, because the comparison needs the game's present position: for a
        // client area at 100,60 the minimap belongs at 116,76.
        rect = app::client_rect_on_screen(windows(), *game_window);
        auto minimap = client_of("minimap");
        return rect && minimap && mapped("minimap") && minimap->x == rect->x + 16 && minimap->y == rect->y + 16;
    }));
    const auto minimap_handle = *app::window_hwnd("minimap");
    EXPECT_EQ(client_of("minimap")->width, 260);
    EXPECT_EQ(client_of("minimap")->height, 260);
    EXPECT_TRUE(windows().is_topmost(minimap_handle));
    EXPECT_TRUE(windows().is_tool_window(minimap_handle));
    EXPECT_TRUE(application->window("minimap")->ignores_cursor_events());
    // The overlay never took the focus from the game.
    EXPECT_EQ(windows().foreground(), game_window);
    // The war panel on the side away from the minimap (right edge), the HUD bottom right.
    ASSERT_TRUE(tick_until(supervisor, [&] {
        auto clock = client_of("clock");
        auto hud = client_of("hud");
        // Compares far edges, so the followers' own sizes need not be known: beside a client area
        // from x 100 with width 1280, the clock has to end at 1380.
        return clock && hud && mapped("clock") && mapped("hud") && clock->x + clock->width == rect->x + rect->width &&
               hud->y + hud->height == rect->y + rect->height;
    }));
    EXPECT_EQ(client_of("clock")->y, rect->y);

    // It follows a move and a resize of the game.
    EXPECT_EQ(game.command("move 300 200"), "ok");
    EXPECT_EQ(game.command("resize 1000 600"), "ok");
    ASSERT_TRUE(tick_until(supervisor, [&] {
        rect = app::client_rect_on_screen(windows(), *game_window);
        auto minimap = client_of("minimap");
        // Without the width the wait could end on the old geometry, where the minimap already sits
        // 16 pixels in.
        return rect && rect->width == 1000 && minimap && minimap->x == rect->x + 16 && minimap->y == rect->y + 16;
    }));

    // Another window in front: gone after a few ticks.
    auto other = application->window("main");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->show());
    ASSERT_TRUE(other->focus());
    ASSERT_TRUE(tick_until(supervisor, [&] { return !mapped("minimap") && !mapped("hud"); }));
    ASSERT_TRUE(other->hide());
    EXPECT_EQ(game.command("activate"), "ok");
    ASSERT_TRUE(tick_until(supervisor, [&] { return mapped("minimap"); }));

    // Minimised, then closed.
    EXPECT_EQ(game.command("minimise"), "ok");
    ASSERT_TRUE(tick_until(supervisor, [&] { return !mapped("minimap"); }));
    EXPECT_EQ(game.command("restore"), "ok");
    ASSERT_TRUE(tick_until(supervisor, [&] { return mapped("minimap"); }));
    EXPECT_EQ(game.command("close"), "");
    // Minimising unmapped the minimap as well, so `game_present` is what tells a closed game from
    // a minimised one.
    ASSERT_TRUE(tick_until(supervisor, [&] { return !mapped("minimap") && !supervisor.game_present(); }));
}

TEST_F(OverlayWindows, OverlaysMinimisedByAnotherProgramComeBackOnTheNextTick) {
    FakeGame game({"--x", "100", "--y", "60", "--width", "1280", "--height", "720"});
    std::optional<platform::WindowId> game_window;
    ASSERT_TRUE(pump_until([&] { return (game_window = app::find_process_window(windows(), app::GAME_EXE)).has_value(); }, 5s));
    EXPECT_EQ(game.command("activate"), "ok");
    ASSERT_TRUE(pump_until([&] { return windows().foreground() == game_window; }, 5s));
    app::MinimapSupervisor supervisor(host);
    // Both have to be on screen first, otherwise the wait for them to vanish would succeed at
    // once.
    ASSERT_TRUE(tick_until(supervisor, [&] { return mapped("minimap") && mapped("hud"); }));

    // A desktop's "minimise all", or xdotool, from a connection of its own.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    for (const char* label : {"minimap", "hud"}) {
        // XIconifyWindow only sends a request to the window manager. Its success says that the
        // message went out, not that the window is iconified, hence the wait below.
        ASSERT_TRUE(XIconifyWindow(other, static_cast<::Window>(*app::window_hwnd(label)), DefaultScreen(other)));
    }
    // Xlib buffers requests and the GTK main loop does not serve this second connection, so
    // without the flush they could stay in the buffer.
    XFlush(other);
    // Pumps without ticking: a supervisor tick at this point could bring the windows back before
    // they are seen unmapped.
    ASSERT_TRUE(pump_until([&] { return !mapped("minimap") && !mapped("hud"); }, 5s));

    // Exactly one tick, followed by pumping alone, so the return has to come from this tick.
    supervisor.tick();
    EXPECT_TRUE(pump_until([&] { return mapped("minimap") && mapped("hud"); }, 3s));
    EXPECT_EQ(windows().foreground(), game_window) << "brought back without taking the focus";
    XCloseDisplay(other);
}

TEST_F(OverlayWindows, ClickThroughIsAnEmptyInputShape) {
    auto minimap = application->window("minimap");
    ASSERT_TRUE(minimap);
    // No game and no supervisor take part here; the test shows the window itself, and the pump
    // lets the X server catch up before the shape is read.
    ASSERT_TRUE(minimap->show());
    pump_for(200ms);
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const auto xid = static_cast<::Window>(*minimap->native_handle());
    auto input_rectangles = [&] {
        // Starts at -1 so that a call which leaves it untouched is not taken for the 0 of an empty
        // shape. The returned list belongs to the caller and is released with XFree.
        int count = -1;
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display, xid, ShapeInput, &count, &ordering);
        if (rects != nullptr) XFree(rects);
        return count;
    };
    ASSERT_TRUE(minimap->set_ignore_cursor_events(true));
    pump_for(100ms);
    // With no rectangle in its input shape the window receives no pointer events, and they go to
    // whatever lies below it.
    EXPECT_EQ(input_rectangles(), 0);
    ASSERT_TRUE(minimap->set_ignore_cursor_events(false));
    pump_for(100ms);
    // At least one rectangle means that some part of the window takes the pointer again; how the
    // area is divided does not matter here.
    EXPECT_GT(input_rectangles(), 0);
}

}  // namespace
