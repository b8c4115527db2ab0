#pragma once
// The overlay windows over the headless backend, a fake window system and a manual clock. The
// game is process 4242 with window 900, 1920 x 1080 at the screen origin, in front. Headless
// windows are mirrored into the fake window system (mapped = shown) around every tick.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/minimap_supervisor.hpp"
#include "app/overlay_host.hpp"
#include "app/window_registry.hpp"
#include "base/time.hpp"
#include "commands/overlay_flags.hpp"
#include "headless_app.hpp"
#include "platform/window_system.hpp"

namespace app_test {

namespace overlay = thevorn_overlay_lib::app;

inline constexpr platform::WindowId kGame = 900;
inline constexpr platform::ProcessId kGamePid = 4242;

struct OverlayRig {
    HeadlessApp started = start_headless_app();
    std::shared_ptr<platform::FakeWindowSystem> windows = std::make_shared<platform::FakeWindowSystem>();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    base::Json settings = base::Json::object();
    bool member = true;
    std::shared_ptr<overlay::OverlayHost> host;
    std::vector<std::string> heard;  // events of the overlay windows, as "name payload"

    OverlayRig() {
        namespace flags = thevorn_overlay_lib::commands;
        flags::set_minimap_expanded(false);
        flags::set_clock_side_left(false);
        flags::set_hud_edit_mode(false);
        host = std::make_shared<overlay::OverlayHost>(overlay::OverlayHost::Parts{
            started.app, windows, clock, [this] { return settings; }, [this] { return member; }, [] { return false; }});
        started.app->manage(host);
        windows->set_process(kGamePid, std::string(overlay::GAME_EXE));
        platform::FakeWindowSystem::Record game;
        game.pid = kGamePid;
        game.client = platform::ScreenRect{0, 0, 1920, 1080};
        windows->set_window(kGame, game);
        windows->set_foreground(kGame);
        overlay::register_window("main", *main()->native_handle());
        for (const char* name : {"minimap://expanded", "clock://side", "hud://edit", "fullmap://show", "main://goto-tab"}) {
            started.app->listen(name, [this, name = std::string(name)](const base::Json& payload) {
                heard.push_back(name + (payload.is_null() ? "" : " " + payload.dump()));
            });
        }
        [[maybe_unused]] auto built = overlay::create_minimap_window(*host, 260, 260);
    }

    // Work still posted to the loop holds the application; run it before the rig goes.
    ~OverlayRig() { started.backend->run_pending(); }

    shell::headless::HeadlessWindow* window(const std::string& label) {
        return dynamic_cast<shell::headless::HeadlessWindow*>(started.app->window(label).get());
    }
    shell::headless::HeadlessWindow* main() { return window("main"); }

    // The window system sees our windows as the headless backend has them.
    void mirror() {
        for (const auto& w : started.app->windows()) {
            const auto handle = *w->native_handle();
            const bool shown = w->is_visible();
            const bool minimised = w->is_minimized();
            bool known = false;
            windows->edit(handle, [&](platform::FakeWindowSystem::Record& r) {
                known = true;
                r.mapped = shown;
                r.iconic = minimised;
            });
            if (!known) {
                platform::FakeWindowSystem::Record r;
                r.pid = platform::current_process_id();
                r.mapped = shown;
                r.iconic = minimised;
                windows->set_window(handle, r);
            }
        }
    }

    void tick(overlay::MinimapSupervisor& supervisor, int times = 1) {
        for (int i = 0; i < times; ++i) {
            mirror();
            supervisor.tick();
            started.backend->run_pending();
            mirror();
        }
    }

    // The events heard since the last call.
    std::vector<std::string> take_events() {
        started.backend->run_pending();
        return std::exchange(heard, {});
    }
};

}  // namespace app_test
