/*
 * Binds command names to the shell and hotkey interfaces, with handlers that mostly forward their
 * arguments. Every command is registered in synchronous mode, and the names in keys(...) line up
 * by position with the handler's parameters after the service. Two handlers do work of their own:
 * one turns the game rectangle into JSON, the other creates the trails folder before opening it.
 */
#include "app/window_commands.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "commands/registry.hpp"
#include "state/app_state.hpp"
#include "store/trails.hpp"

namespace thevorn_overlay_lib::app {

void register_window_commands(commands::Registry& registry) {
    using commands::keys;
    using commands::Mode;
    using Shell = commands::AppHandle<ShellServices>;
    using UseShell = commands::Use<ShellServices>;
    using Hotkeys = commands::AppHandle<HotkeyServices>;
    using UseHotkeys = commands::Use<HotkeyServices>;

    registry.add<Mode::Sync>("banner_set_interactive", keys("on"), [](Shell app, bool on) { app->banner_set_interactive(on); });
    registry.add<Mode::Sync>("hud_set_edit", keys("on"), [](Shell app, bool on) { app->hud_set_edit(on); });
    registry.add<Mode::Sync>("minimap_move_to", keys("leftPct", "topPct"),
                             [](Shell app, double left, double top) { return app->minimap_move_to(left, top); });
    registry.add<Mode::Sync>("open_main_tab", keys("tab"), [](Shell app, std::string tab) { app->open_main_tab(std::move(tab)); });
    registry.add<Mode::Sync>("toggle_map_view", [](Shell app) { app->toggle_map_view(); });
    registry.add<Mode::Sync>("toggle_minimap_expand", [](Shell app) { return app->toggle_minimap_expand(); });
    // The return type is spelled out because the two results, null and an array, have different
    // C++ types. No game rectangle reaches the caller as JSON null.
    registry.add<Mode::Sync>("minimap_game_client_rect", [](UseShell shell) -> base::OrderedJson {
        const auto rect = shell->game_client_rect();
        if (!rect) return nullptr;
        return base::OrderedJson::array({(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]});
    });
    registry.add<Mode::Sync>("apply_hotkeys", [](Hotkeys app, state::AppState&) { app->apply_hotkeys(); });
    registry.add<Mode::Sync>("check_hotkey_available", keys("spec"),
                             [](UseHotkeys hotkeys, std::string spec) { return hotkeys->check_hotkey_available(spec); });
    registry.add<Mode::Sync>("open_trails_folder", [](Shell app) -> base::Status {
        const std::filesystem::path folder = store::trail_dir();
        std::error_code error;
        // With the error_code overload a failure is reported in `error` rather than thrown as a
        // filesystem error, and a folder that already exists is no error, so repeated calls go on
        // to open it.
        std::filesystem::create_directories(folder, error);
        if (error) return base::fail(error.message());
        return app->open_path(folder.string());
    });
}

}  // namespace thevorn_overlay_lib::app
