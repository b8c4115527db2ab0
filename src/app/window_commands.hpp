#pragma once
// The overlay windows, hotkeys and opener as the commands reach them: the interface the
// application's window layer implements, and the declaration of its commands.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace thevorn_overlay_lib::commands {
class Registry;
}

namespace thevorn_overlay_lib::app {

class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual void banner_set_interactive(bool on) = 0;
    virtual void hud_set_edit(bool on) = 0;
    virtual base::Status minimap_move_to(double left_pct, double top_pct) = 0;
    virtual void open_main_tab(std::string tab) = 0;
    virtual void toggle_map_view() = 0;
    // Flips the expanded state, applies it to the window, announces it; answers the new state.
    virtual bool toggle_minimap_expand() = 0;
    // The game window's client area [left, top, width, height] in screen pixels, or none.
    virtual std::optional<std::array<std::int64_t, 4>> game_client_rect() = 0;
    // Shows a folder or file in the system's file manager.
    virtual base::Status open_path(const std::string& path) = 0;
};

// The global hotkeys as the commands reach them.
class HotkeyServices {
public:
    virtual ~HotkeyServices() = default;
    // Restarts the hotkey thread with the current bindings and waits for its ready report.
    virtual void apply_hotkeys() = 0;
    // Whether a key combination can still be bound (mouse buttons the poller serves: true).
    virtual bool check_hotkey_available(std::string_view spec) = 0;
};

// banner_set_interactive, hud_set_edit, minimap_move_to, open_main_tab, toggle_map_view,
// toggle_minimap_expand, minimap_game_client_rect, apply_hotkeys, check_hotkey_available,
// open_trails_folder.
void register_window_commands(commands::Registry& registry);

}  // namespace thevorn_overlay_lib::app
