/*
 * Keeps the minimap and the windows that follow it in step with the game. open_minimap builds the
 * window, then the page's ready event or a five-second timer starts the supervisor, whose thread
 * posts tick to the main loop. A tick takes one settings snapshot, checks that the minimap exists,
 * finds the game, shows or hides the minimap, then applies cursor mode, size, followers and
 * placement. The order matters: earlier steps change shown_ or clear placement_current_, and later
 * ones act on them.
 */
#include "app/minimap_supervisor.hpp"

#include <algorithm>
#include <cmath>

#include "app/events.hpp"
#include "app/position_pipeline.hpp"
#include "app/webview_mem.hpp"
#include "app/window_registry.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "commands/overlay_flags.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// Must stay the same sum as the logical height in minimap_placement, or the resize and the
// placement in tick would disagree.
double full_height(const OverlaySettings& s, double side) { return s.panel_px + side + s.voice_px + s.quests_px; }

// Stops at 255 instead of wrapping to 0, which would make a long absence look like a fresh one to
// the tests on these counters.
std::uint8_t count_up(std::uint8_t value) { return value == 255 ? value : static_cast<std::uint8_t>(value + 1); }

// False stands for a missing window as well as for a failed op, so callers that only need one of
// the two cannot tell them apart.
bool minimap_op(OverlayHost& host, const std::function<bool(shell::Window&)>& op) {
    return host.on_main([&op](shell::App& app) {
        auto window = app.window("minimap");
        return window && op(*window);
    });
}

void set_pass_through(OverlayHost& host, bool pass_through) {
    minimap_op(host, [pass_through](shell::Window& w) { return w.set_ignore_cursor_events(pass_through).has_value(); });
}

// Keeps at least one pixel: 0.4 rounds to 0 and is raised to 1.
int logical(double v) { return std::max(1, static_cast<int>(nearest(v))); }

}  // namespace

OverlaySettings overlay_settings_snapshot(OverlayHost& host) {
    // Asked before the settings lock is taken, never under it.
    const bool on_server = host.is_on_corvanth_server();
    const base::Json tree = host.settings();
    return overlay_settings_from(tree, current_overlay_values(on_server));
}

void place_minimap(OverlayHost& host, const ClientRect& game, const OverlaySettings& settings) {
    minimap_op(host, [&](shell::Window& w) {
        // A scale of zero or less is replaced by 1, since minimap_placement divides by it when
        // expanded.
        const double scale = w.scale_factor() > 0 ? w.scale_factor() : 1.0;
        const auto p = minimap_placement(game, settings, scale);
        [[maybe_unused]] auto sized = w.resize_physical(p.width, p.height);
        [[maybe_unused]] auto moved = w.move_physical(p.x, p.y);
        return true;
    });
}

// previous_ is read through host_, so host_ must be declared before it in the class. As the first
// tick then compares against nearly equal settings, cursor_applied_ and sized_ are what force the
// first cursor mode and size.
MinimapSupervisor::MinimapSupervisor(std::shared_ptr<OverlayHost> host)
    : host_(std::move(host)), previous_(overlay_settings_snapshot(*host_)) {}

bool MinimapSupervisor::minimap_exists() {
    return minimap_op(*host_, [](shell::Window&) { return true; });
}

void MinimapSupervisor::rebuild_minimap(const OverlaySettings& s) {
    minimap_logger()->warn("minimap window is gone — recreating");
    std::string error;
    const bool built = host_->on_main([&](shell::App&) {
        auto window = create_minimap_window(*host_, s.size_px, s.size_px + s.panel_px + s.voice_px + s.quests_px);
        if (!window) {
            error = window.error();
            return false;
        }
        // Set here because tick sends the cursor mode again only when the setting changes, and a
        // new window would otherwise miss it.
        [[maybe_unused]] auto mode = (*window)->set_ignore_cursor_events(s.pass_through);
        return true;
    });
    if (!built) minimap_logger()->warn("minimap recreate failed: {}", error.empty() ? "main thread busy" : error);
    // The new window starts as hidden and unplaced for the supervisor, so the next ticks show and
    // place it. The zero timer starts the wait before another attempt, whether or not this one
    // succeeded.
    shown_ = false;
    placement_current_ = false;
    missing_timer_ = 0;
}

void MinimapSupervisor::look_up_game(const OverlaySettings& s) {
    // An empty timer stays empty and falls through to an immediate lookup; a running one grows by
    // a tick and returns until game_rect_ms is reached.
    lookup_timer_ = lookup_timer_ ? *lookup_timer_ + kTickMs : std::optional<std::uint64_t>();
    if (lookup_timer_ && *lookup_timer_ < s.game_rect_ms) return;
    lookup_timer_ = 0;
    if (auto found = find_process_window(host_->windows(), GAME_EXE)) {
        game_ = found;
        misses_ = 0;
        present_ = true;
    } else {
        // game_ keeps its old handle even after the game is dropped, which is why its users test
        // present_ as well.
        misses_ = count_up(misses_);
        // One failed lookup keeps the old window; the second in a row drops it.
        if (misses_ >= 2) present_ = false;
    }
}

void MinimapSupervisor::hide_minimap(const OverlaySettings& s, bool active, bool main_in_front) {
    // Done before the shown_ test, so the expanded state is cleared even when the window is
    // already hidden. The snapshot of the running tick still holds the old value; the next one
    // sees the change.
    if (commands::exchange_minimap_expanded(false)) {
        apply_minimap_expanded(*host_, false);
        if (auto app = host_->app()) events::emit_direct(*app, "minimap://expanded", base::Json(false));
        placement_current_ = false;
    }
    if (!shown_) return;
    // shown_ is cleared only when the hide succeeds, so a failed one is tried again on the next
    // tick.
    if (minimap_op(*host_, [](shell::Window& w) { return w.hide().has_value(); })) {
        minimap_logger()->info("minimap: hide (user={}, game={}, fullmap={})", s.visible, active, main_in_front);
        schedule_webview_trim(*host_, "minimap");
        shown_ = false;
    }
}

void MinimapSupervisor::show_minimap() {
    auto raise = [this] {
        if (auto handle = window_hwnd("minimap")) host_->windows().raise_topmost(*handle);
    };
    if (!shown_) {
        minimap_logger()->info("minimap: show (game_active={})", true);
        restore_webview(*host_, "minimap");
        // If showing fails, shown_ stays false and the next tick repeats the whole branch. On
        // success, clearing placement_current_ makes the same tick place the window further down,
        // provided the game's rectangle is known.
        if (minimap_op(*host_, [](shell::Window& w) { return w.show().has_value(); })) {
            raise();
            if (auto app = host_->app()) rebroadcast_state(*app);
            shown_ = true;
            placement_current_ = false;
        }
        return;
    }
    // Hidden by someone else while it should be shown.
    auto handle = window_hwnd("minimap");
    // Asks the window system instead of shown_, which would still say true after another program
    // hid the window.
    if (handle && !host_->windows().is_mapped(*handle)) {
        restore_webview(*host_, "minimap");
        // Minimised by another program, the window still counts as shown to the toolkit.
        if (minimap_op(*host_, [](shell::Window& w) {
                [[maybe_unused]] auto restored = w.unminimize();
                return w.show().has_value();
            })) {
            raise();
        }
    }
}

void MinimapSupervisor::tick() {
    // 1-2. Snapshot; a vanished minimap is rebuilt at once, then every 5 s.
    const OverlaySettings s = overlay_settings_snapshot(*host_);
    if (!minimap_exists()) {
        // An empty timer means the window has only just gone, so the rebuild follows at once.
        // rebuild_minimap sets it to 0, and from then on it has to count past 4749 before the next
        // attempt.
        if (missing_timer_ && *missing_timer_ <= 4749) {
            *missing_timer_ += kTickMs;
            return;
        }
        rebuild_minimap(s);
        return;
    }
    // 3-5. The game, whether it is in front, and whether the main window is. Signed out (or not
    // a guild member) the minimap cannot show and nothing follows the game, so the processes are
    // not walked; the kept window still answers the front tests, and the first tick that may
    // show the minimap looks the game up at once.
    const bool allowed = host_->is_guild_member();
    if (allowed) {
        look_up_game(s);
    } else {
        lookup_timer_.reset();
    }
    auto& windows = host_->windows();
    const auto foreground = windows.foreground();
    // A minimised game makes the minimap inactive at once, without the grace that a lost
    // foreground gets.
    const bool iconic = present_ && game_ && windows.is_iconic(*game_);
    if (present_ && !iconic && game_ && foreground == game_) {
        not_in_front_ = 0;
    } else {
        // Counts of 1, 2 and 3 still pass as active; the fourth tick in a row without the game in
        // front hides the minimap.
        not_in_front_ = count_up(not_in_front_);
    }
    // The minimap outlives a lost foreground by three ticks.
    const bool active = present_ && !iconic && not_in_front_ < 4;
    const auto main_handle = window_hwnd("main");
    const bool main_in_front = main_handle && foreground == *main_handle;
    // 6-9.
    const bool show = present_ && allowed && s.visible && active && !main_in_front;
    if (show) {
        show_minimap();
    } else {
        hide_minimap(s, active, main_in_front);
    }
    // 10-13. Cursor mode, size and placement follow the settings.
    if (s.pass_through != previous_.pass_through || !cursor_applied_) set_pass_through(*host_, s.pass_through);
    // The expanded and the collapsed window differ in size and position, so either change needs a
    // fresh placement.
    if (s.expanded != previous_.expanded) placement_current_ = false;
    const std::optional<ClientRect> game_rect =
        present_ && game_ ? client_rect_on_screen(windows, *game_) : std::optional<ClientRect>();
    if (!s.expanded) {
        // Both heights are taken with the configured size, so a difference there comes from the
        // panels: two voice rows appearing add 48 and cause a resize. A profile edit counts as
        // well because it may hold another size.
        const bool resize = !sized_ || s.size_px != previous_.size_px ||
                            full_height(s, s.size_px) != full_height(previous_, previous_.size_px) ||
                            s.profiles != previous_.profiles;
        if (resize) {
            // The size applied is the stored one when the game's resolution has a profile, though
            // the test above compares the configured sizes.
            const double side = minimap_side(s, game_rect);
            minimap_op(*host_, [&](shell::Window& w) {
                return w.resize(logical(side), logical(full_height(s, side))).has_value();
            });
            sized_ = true;
            placement_current_ = false;
        }
    }
    if (s.corner != previous_.corner || s.margin_px != previous_.margin_px) placement_current_ = false;
    // Must come after the last comparison with previous_, or changes would go unnoticed.
    previous_ = s;
    // 14. Followers, only together with a shown, collapsed minimap over a present game.
    const bool together = shown_ && !s.expanded && present_;
    // The followers are called on each tick that gets this far, with false when they should not
    // show, so they also learn when to go away.
    follow_game_bar(*host_, TABBAR_SPEC, s.show_tabbar && together, game_rect, 8, tabbar_);
    follow_game_bar(*host_, BANNER_SPEC, s.feed_enabled && together, game_rect, s.show_tabbar ? 52 : 8, banner_);
    follow_game_hud(*host_, s.hud_enabled && together, game_rect, hud_);
    follow_game_clock(*host_, s.clock_enabled && together, game_rect, clock_goes_left(s, game_rect), clock_);
    // 15-16. Placement and keep-above.
    topmost_timer_ += kTickMs;
    if (shown_) {
        // Without a game rectangle the minimap stays where it is. A moved or resized game differs
        // from last_placed_ and causes a new placement.
        if (game_rect && (!placement_current_ || last_placed_ != game_rect)) {
            place_minimap(*host_, *game_rect, s);
            last_placed_ = game_rect;
            placement_current_ = true;
        }
        // The timer also runs while the minimap is hidden, so the check may come due on the first
        // tick that shows it. An interval below one tick means a check on every shown tick.
        if (topmost_timer_ >= s.topmost_ms) {
            if (auto handle = window_hwnd("minimap"); handle && !windows.is_topmost(*handle)) {
                windows.raise_topmost(*handle);
            }
            topmost_timer_ = 0;
        }
    }
    // 17.
    cursor_applied_ = true;
    // Emptied after a complete tick, so the next time the window vanishes it is rebuilt without
    // waiting.
    missing_timer_.reset();
}

void start_minimap_supervisor(const std::shared_ptr<OverlayHost>& host) {
    const auto s = overlay_settings_snapshot(*host);
    set_pass_through(*host, s.pass_through);
    // The thread keeps the pace; each tick runs on the main loop, where the window operations
    // are made directly instead of waiting across threads. A tick still queued is not doubled.
    const bool started = base::spawn_background("minimap-supervisor", [host] {
        // Shared with the posted work, which may still be queued when this thread returns. Once
        // ticks are being posted, the supervisor's state is touched only on the main loop and
        // needs no lock.
        auto supervisor = std::make_shared<MinimapSupervisor>(host);
        auto queued = std::make_shared<std::atomic<bool>>(false);
        for (;;) {
            host->clock().sleep_for(std::chrono::milliseconds(kTickMs));
            // Fetched anew after each sleep, so the thread notices that the application has ended
            // and stops.
            auto app = host->app();
            if (!app) return;
            // While a tick is still waiting or running the flag is true and this round is skipped,
            // so a slow main loop does not pile up ticks.
            if (queued->exchange(true)) continue;
            app->post([supervisor, queued] {
                supervisor->tick();
                queued->store(false);
            });
        }
    });
    if (!started) base::report_panic(base::current_thread_name(), "failed to spawn thread");
}

base::Status open_minimap(const std::shared_ptr<OverlayHost>& host) {
    // From the platform's kept answer: no request waits here on the main thread.
    const auto s = overlay_settings_snapshot(*host);
    auto app = host->app();
    if (!app) return base::fail("application gone");
    auto built = create_minimap_window(*host, s.size_px, full_height(s, s.size_px));
    if (!built) return base::fail(built.error());
    // Shared by the ready listener and the timer thread. Whichever exchanges it first sees false
    // and starts the supervisor; the other, and repeated ready events, see true and do nothing.
    auto started = std::make_shared<std::atomic<bool>>(false);
    app->listen("minimap://ready", [host, started](const base::Json&) {
        if (!started->exchange(true)) start_minimap_supervisor(host);
    });
    const bool spawned = base::spawn_background("minimap-start", [host, started] {
        host->clock().sleep_for(std::chrono::seconds(5));
        if (started->exchange(true)) return;
        minimap_logger()->warn("minimap://ready never arrived; starting supervisor anyway");
        start_minimap_supervisor(host);
    });
    // Not an error for the caller: the window exists, and the ready event can still start the
    // supervisor.
    if (!spawned) base::report_panic(base::current_thread_name(), "failed to spawn thread");
    return base::ok();
}

base::Status minimap_move_to(OverlayHost& host, double left_pct, double top_pct) {
    const auto valid = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
    if (!valid(left_pct) || !valid(top_pct)) return base::fail("La posición del minimapa no es válida.");
    // Looked up afresh, since the supervisor's own handle is not reachable from here and may be a
    // lookup interval old.
    const auto game = find_process_window(host.windows(), GAME_EXE);
    const auto rect = game ? client_rect_on_screen(host.windows(), *game) : std::nullopt;
    if (!rect) return base::fail("No se encontró la ventana del juego.");
    // Stands for the case where minimap_op finds no window; a failed move replaces it with its own
    // error.
    std::string error = "No se encontró la ventana del minimapa.";
    const bool moved = minimap_op(host, [&](shell::Window& w) {
        const auto size = w.physical_rect();
        // A minimap larger than the game leaves no free space, so the fraction has no effect and
        // the window sits at the game's top-left edge in that direction.
        const std::int64_t free_w = std::max<std::int64_t>(std::int64_t{rect->width} - size.width, 0);
        const std::int64_t free_h = std::max<std::int64_t>(std::int64_t{rect->height} - size.height, 0);
        // The same reckoning as for an unanchored profile in minimap_placement: with 1620 free
        // pixels, left_pct 0.25 moves the window 405 to the right of the game's edge. The position
        // is applied but not stored here.
        auto done = w.move_physical(rect->x + nearest(left_pct * static_cast<double>(free_w)),
                                    rect->y + nearest(top_pct * static_cast<double>(free_h)));
        if (!done) error = done.error();
        return done.has_value();
    });
    if (!moved) return base::fail(error);
    return base::ok();
}

}  // namespace thevorn_overlay_lib::app
