/*
 * Builds the overlay windows, keeps the followers in step with the game and carries out the window
 * commands. Each supervisor tick passes a wanted state and the game's rectangle to follow(), which
 * compares them with the FollowerState from earlier ticks and touches the window only where
 * something differs. Window handles go through the registry by label, while show, hide, move and
 * cursor changes hop to the main thread through window_op. The expanded, edit and side flags live
 * in commands, shared between the tick and the window commands.
 */
#include "app/overlay_windows.hpp"

#include <algorithm>

#include "app/events.hpp"
#include "app/minimap_placement.hpp"
#include "app/tray.hpp"
#include "app/webview_mem.hpp"
#include "app/window_registry.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "commands/overlay_flags.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

auto main_logger() { return base::log::get("thevorn_overlay_lib"); }

// Keep-above without activation, for a registered window; nothing for an unregistered one.
void raise_registered(OverlayHost& host, std::string_view label) {
    if (auto handle = window_hwnd(label)) host.windows().raise_topmost(*handle);
}

bool registered_but_hidden(OverlayHost& host, std::string_view label) {
    auto handle = window_hwnd(label);
    // An unregistered window is not reported as hidden, so a missing handle does not make follow()
    // show it again every tick.
    return handle && !host.windows().is_mapped(*handle);
}

base::Result<std::shared_ptr<shell::Window>> build_overlay(OverlayHost& host, std::string_view label,
                                                           std::string_view url, double width, double height,
                                                           bool click_through) {
    auto app = host.app();
    if (!app) return base::fail("application gone");
    auto built = app->create_window(overlay_window_config(label, url, width, height));
    if (!built) return built;
    auto window = *built;
    if (click_through) [[maybe_unused]] auto ignored = window->set_ignore_cursor_events(true);
    // Without a native handle the window is still returned but stays unregistered, and the raise,
    // mapped and topmost checks then pass over it.
    if (auto handle = window->native_handle()) {
        register_window(label, *handle);
        if (!host.windows().is_tool_window(*handle)) host.windows().make_tool_window(*handle);
    }
    return window;
}

// Shows, hides or reads a window of `label` on the main thread.
bool window_op(OverlayHost& host, std::string_view label, const std::function<bool(shell::Window&)>& op) {
    // False covers a missing window, a refused operation and a main thread that did not answer in
    // time. Holding `op` by reference is sound because on_main does not return while the work
    // runs.
    return host.on_main([name = std::string(label), &op](shell::App& app) {
        auto window = app.window(name);
        return window && op(*window);
    });
}

bool exists(OverlayHost& host, std::string_view label) {
    return window_op(host, label, [](shell::Window&) { return true; });
}

enum class Follower { Bar, Hud, Clock };

// Runs as numbered steps on each tick. A step whose window call is refused mostly leaves the state
// as it was, so the next tick sees the same difference and tries again.
void follow(OverlayHost& host, const OverlayWindowSpec& spec, Follower kind, bool show,
            const std::optional<ClientRect>& game, double top_offset, bool left, FollowerState& state) {
    // 1. Built on the first tick that wants it shown.
    if (!exists(host, spec.label)) {
        if (!show) return;
        std::string error;
        host.on_main([&](shell::App&) {
            auto built = make_overlay_window(host, spec);
            if (!built) error = built.error();
            return built.has_value();
        });
        // Only a build that ran and failed stops here. When the hop to the main thread was
        // refused, error stays empty, the show below fails as well while no window exists, and a
        // later tick builds it.
        if (!error.empty()) {
            if (kind == Follower::Clock) minimap_logger()->warn("clock build failed: {}", error);
            else if (kind == Follower::Hud) minimap_logger()->warn("hud build failed: {}", error);
            else minimap_logger()->warn("{} build failed: {}", spec.label, error);
            return;
        }
    }
    // 2. Hidden while not wanted.
    if (!show) {
        // shown is cleared only after hide succeeded; a refused hide is repeated on the next tick.
        if (state.shown && window_op(host, spec.label, [](shell::Window& w) { return w.hide().has_value(); })) {
            state.shown = false;
        }
        return;
    }
    // 3. Shown, again when something else hid it.
    const bool hidden_by_other = state.shown && registered_but_hidden(host, spec.label);
    if (!state.shown || hidden_by_other) {
        // In edit mode the HUD takes the cursor like the war panel: one built afterwards could
        // otherwise never be arranged.
        const bool take_cursor = kind != Follower::Bar && commands::hud_edit_mode();
        if (window_op(host, spec.label, [take_cursor, hidden_by_other](shell::Window& w) {
                // Minimised by another program, the window still counts as shown to the toolkit.
                if (hidden_by_other) [[maybe_unused]] auto restored = w.unminimize();
                // Failing here leaves shown and placed untouched, so nothing is recorded for a
                // window that did not appear.
                if (!w.show()) return false;
                if (take_cursor) [[maybe_unused]] auto taken = w.set_ignore_cursor_events(false);
                return true;
            })) {
            state.shown = true;
            // Forgetting the old rectangle makes step 5 place the window again even when the game
            // has not moved since.
            state.placed.reset();
            raise_registered(host, spec.label);
        }
    }
    // 4. The war panel's side, announced once per change.
    if (kind == Follower::Clock) {
        // The exchange stores the new side and hands back the former one. Clearing placed lets
        // step 5 move the panel across in this same tick, provided the game's rectangle is known.
        if (commands::exchange_clock_side_left(left) != left) {
            state.placed.reset();
            if (auto app = host.app()) events::emit_event(*app, "clock://side", base::Json(left));
        }
    }
    // 5. Placed when the game moved, the offset changed or it was shown again.
    if (game) {
        // Only bars depend on the offset: if it goes from 0 to 38 over an unmoved game, a bar is
        // placed again, while the HUD and war panel are left alone.
        const bool offset_changed = kind == Follower::Bar && !(state.top_offset == top_offset);
        if (!state.placed || *state.placed != *game || offset_changed) {
            state.placed = *game;
            state.top_offset = top_offset;
            window_op(host, spec.label, [&](shell::Window& w) {
                WindowPlacement p;
                if (kind == Follower::Bar) {
                    // A bar keeps its fixed logical size but is positioned in physical pixels,
                    // hence the scale factor: 620 logical pixels cover 1240 physical ones at scale
                    // 2. The other panels get both size and position in physical pixels from
                    // panel_placement.
                    p = bar_placement(*game, spec.width, spec.height, top_offset, w.scale_factor());
                    [[maybe_unused]] auto sized = w.resize(static_cast<int>(spec.width), static_cast<int>(spec.height));
                } else {
                    p = panel_placement(*game, kind == Follower::Clock ? Panel::Clock : Panel::Hud, left);
                    [[maybe_unused]] auto sized = w.resize_physical(p.width, p.height);
                }
                [[maybe_unused]] auto moved = w.move_physical(p.x, p.y);
                return true;
            });
        }
    }
    // 6. Keep-above regained within a tick.
    if (auto handle = window_hwnd(spec.label); handle && !host.windows().is_topmost(*handle)) {
        host.windows().raise_topmost(*handle);
    }
}

// A missing section, a missing key or a value of another type gives the fallback: "click_through":
// "no" is a string, so it reads as the default and not as false.
bool settings_flag(const base::Json& tree, const char* key, bool fallback) {
    auto section = tree.find("minimap");
    if (section == tree.end() || !section->is_object()) return fallback;
    auto value = section->find(key);
    return value != section->end() && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace

shell::WindowConfig overlay_window_config(std::string_view label, std::string_view url, double width, double height) {
    shell::WindowConfig config;
    config.label = std::string(label);
    config.title = std::string(label);
    config.page = std::string(url);
    config.width = static_cast<int>(width);
    config.height = static_cast<int>(height);
    // Undecorated, so the user cannot resize it either way; a fixed-size GTK window would keep
    // at least its webview's natural size, taller than the bars' 34 and 38 pixels.
    config.resizable = true;
    config.visible = false;
    config.transparent = true;
    config.decorations = false;
    config.always_on_top = true;
    config.shadow = false;
    config.skip_taskbar = true;
    config.focus = false;
    config.focusable = false;
    config.related_to = "main";
    // Composited like the main window: painted without GL, a transparent window of this WebKit
    // (2.50) keeps on show whatever its page stops covering (a notice that left stays as a ghost).
    return config;
}

base::Result<std::shared_ptr<shell::Window>> make_overlay_window(OverlayHost& host, const OverlayWindowSpec& spec) {
    return build_overlay(host, spec.label, spec.url, spec.width, spec.height, spec.click_through);
}

base::Result<std::shared_ptr<shell::Window>> create_minimap_window(OverlayHost& host, double width, double height) {
    return build_overlay(host, "minimap", "minimap.html", width, height, false);
}

void follow_game_bar(OverlayHost& host, const OverlayWindowSpec& spec, bool show, const std::optional<ClientRect>& game,
                     double top_offset, FollowerState& state) {
    follow(host, spec, Follower::Bar, show, game, top_offset, false, state);
}

void follow_game_hud(OverlayHost& host, bool show, const std::optional<ClientRect>& game, FollowerState& state) {
    follow(host, HUD_SPEC, Follower::Hud, show, game, 0, false, state);
}

void follow_game_clock(OverlayHost& host, bool show, const std::optional<ClientRect>& game, bool left,
                       FollowerState& state) {
    follow(host, CLOCK_SPEC, Follower::Clock, show, game, 0, left, state);
}

void apply_minimap_expanded(OverlayHost& host, bool expanded) {
    bool pass_through = false;
    if (!expanded) {
        const base::Json tree = host.settings();
        // A window that lets the cursor through cannot be clicked, so click_to_expand overrules
        // click_through. With neither key set this is !false && true, so the cursor passes; with
        // click_to_expand on it is false whatever click_through says.
        pass_through = !settings_flag(tree, "click_to_expand", false) && settings_flag(tree, "click_through", true);
    }
    window_op(host, "minimap", [pass_through](shell::Window& w) { return w.set_ignore_cursor_events(pass_through).has_value(); });
}

bool toggle_minimap_expand(OverlayHost& host) {
    // The flag flips first, then the cursor handling follows it, and the page hears of it last,
    // when the window already behaves accordingly.
    const bool expanded = commands::toggle_minimap_expanded();
    apply_minimap_expanded(host, expanded);
    if (auto app = host.app()) events::emit_direct(*app, "minimap://expanded", base::Json(expanded));
    return expanded;
}

void collapse_minimap(OverlayHost& host) {
    // The exchange returns the former value, so of two collapses in a row only the first changes
    // the cursor and sends the event.
    if (!commands::exchange_minimap_expanded(false)) return;
    apply_minimap_expanded(host, false);
    if (auto app = host.app()) events::emit_direct(*app, "minimap://expanded", base::Json(false));
}

std::shared_ptr<shell::Window> recreate_main_window(shell::App& app) {
    const auto& windows = app.context().windows;
    if (windows.empty()) return nullptr;
    // The first configured window is taken as the main one and registered under "main" below, the
    // label toggle_map_view uses for its foreground test.
    auto built = app.create_window(windows.front());
    if (!built) {
        main_logger()->warn("main window config invalid: {}", built.error());
        return nullptr;
    }
    if (auto handle = (*built)->native_handle()) register_window("main", *handle);
    [[maybe_unused]] auto focused = (*built)->focus();
    return *built;
}

void toggle_map_view(OverlayHost& host, bool toggle) {
    collapse_minimap(host);
    auto app = host.app();
    if (!app) return;
    if (auto main = app->window("main")) {
        const auto handle = window_hwnd("main");
        // A main window without a registered handle counts as not in front, so it is shown and
        // never hidden by mistake. With `toggle` false, one already in front stays as it is.
        if (!handle || host.windows().foreground() != *handle) {
            main_logger()->info("map view: show full map over minimap");
            show_main_window(*app);
            events::emit_event(*app, "fullmap://show");
        } else if (toggle) {
            main_logger()->info("map view: hide full map, return to minimap");
            [[maybe_unused]] auto hidden = main->hide();
            schedule_webview_trim(host, "main");
        }
        return;
    }
    // A rebuilt main window goes straight to the full map; if the rebuild fails, no event is sent.
    if (recreate_main_window(*app)) events::emit_event(*app, "fullmap://show");
}

void open_main_tab(OverlayHost& host, const std::string& tab) {
    collapse_minimap(host);
    auto app = host.app();
    if (!app) return;
    if (app->window("main")) {
        show_main_window(*app);
    } else {
        recreate_main_window(*app);
    }
    events::emit_event(*app, "main://goto-tab", base::Json(tab));
    // The thread outlives this call, so it takes the shared host and its own copy of `tab`, not
    // the references passed in. Without a managed host only the first event goes out.
    auto shared = overlay_host(*app);
    if (!shared) return;
    // The second event serves a page that was just rebuilt and may not have been listening for the
    // first. It is sent for an existing window too, so the page has to accept the same tab twice.
    if (!base::spawn_background("goto-tab", [shared, tab] { deferred_goto_tab(*shared, tab); })) {
        base::report_panic(base::current_thread_name(), "failed to spawn thread");
    }
}

void deferred_goto_tab(OverlayHost& host, const std::string& tab) {
    host.clock().sleep_for(std::chrono::milliseconds(1200));
    // The application is locked only after the sleep, so waiting does not keep it alive; one that
    // closed meanwhile gets no event.
    if (auto app = host.app()) events::emit_event(*app, "main://goto-tab", base::Json(tab));
}

void hud_set_edit(OverlayHost& host, bool on) {
    // Set before the windows are touched: a HUD or war panel that does not exist yet is skipped
    // below, and follow() reads this flag when it shows one later.
    commands::set_hud_edit_mode(on);
    for (const char* label : {"hud", "clock"}) {
        window_op(host, label, [on](shell::Window& w) { return w.set_ignore_cursor_events(!on).has_value(); });
    }
    if (auto app = host.app()) events::emit_event(*app, "hud://edit", base::Json(on));
}

void banner_set_interactive(OverlayHost& host, bool on) {
    // Interactive means not ignoring the cursor, hence the negation. The choice is not stored
    // here, so a banner built later starts click-through again from its spec.
    window_op(host, "banner", [on](shell::Window& w) { return w.set_ignore_cursor_events(!on).has_value(); });
}

}  // namespace thevorn_overlay_lib::app
