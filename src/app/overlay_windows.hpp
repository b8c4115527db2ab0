#pragma once
// The small windows laid over the game: the minimap and its four followers (war panel, HUD,
// banner, tab bar). Borderless, transparent, kept above, never taking the keyboard; most let the
// cursor through. Here: how they are built, how each follower is shown, hidden and placed on a
// supervisor tick, and the window commands (expand, map view, main-window tab, edit modes).
#include <optional>
#include <string>
#include <string_view>

#include "app/game_window.hpp"
#include "app/overlay_host.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

struct OverlayWindowSpec {
    std::string_view label;
    std::string_view url;
    double width = 0;  // logical pixels
    double height = 0;
    bool click_through = false;
};

inline constexpr OverlayWindowSpec CLOCK_SPEC{"clock", "clock.html", 400, 300, true};
inline constexpr OverlayWindowSpec HUD_SPEC{"hud", "hud.html", 300, 240, true};
inline constexpr OverlayWindowSpec BANNER_SPEC{"banner", "banner.html", 620, 34, true};
inline constexpr OverlayWindowSpec TABBAR_SPEC{"tabbar", "tabbar.html", 720, 38, false};

// The configuration every overlay window is built from: hidden, transparent, undecorated, kept
// above, out of the taskbar, never focused; its page shares the main window's web process.
shell::WindowConfig overlay_window_config(std::string_view label, std::string_view url, double width, double height);

// Main thread. Builds, registers and styles the window; click-through specs ignore the cursor.
base::Result<std::shared_ptr<shell::Window>> make_overlay_window(OverlayHost& host, const OverlayWindowSpec& spec);
base::Result<std::shared_ptr<shell::Window>> create_minimap_window(OverlayHost& host, double width, double height);

// What the supervisor remembers about one follower between ticks.
struct FollowerState {
    bool shown = false;
    std::optional<ClientRect> placed;  // the game rectangle it was last placed for
    double top_offset = 0;             // bars only
};

// Supervisor thread, once per tick each, in the order tab bar, banner, HUD, war panel.
void follow_game_bar(OverlayHost& host, const OverlayWindowSpec& spec, bool show, const std::optional<ClientRect>& game,
                     double top_offset, FollowerState& state);
void follow_game_hud(OverlayHost& host, bool show, const std::optional<ClientRect>& game, FollowerState& state);
void follow_game_clock(OverlayHost& host, bool show, const std::optional<ClientRect>& game, bool left,
                       FollowerState& state);

// Whether the minimap lets the cursor through: never while expanded, else after the settings.
void apply_minimap_expanded(OverlayHost& host, bool expanded);
// Flips the expanded state, applies and announces it; answers the new state.
bool toggle_minimap_expand(OverlayHost& host);
// Collapses an expanded minimap (announced); nothing when it is not expanded.
void collapse_minimap(OverlayHost& host);
// Main thread: the full map in the main window over the game, or back to the minimap.
void toggle_map_view(OverlayHost& host, bool toggle);
// Main thread: the main window in front on `tab`, told at once and again 1.2 s later.
void open_main_tab(OverlayHost& host, const std::string& tab);
// The one-shot thread body of open_main_tab.
void deferred_goto_tab(OverlayHost& host, const std::string& tab);
// The HUD and war panel take the cursor while on (announced as "hud://edit").
void hud_set_edit(OverlayHost& host, bool on);
void banner_set_interactive(OverlayHost& host, bool on);
// Main thread: rebuilds the main window from the configuration; answers it, or null.
std::shared_ptr<shell::Window> recreate_main_window(shell::App& app);

}  // namespace thevorn_overlay_lib::app
