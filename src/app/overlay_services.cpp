/*
 * Forwards the window commands to the free functions that work on the shared overlay host, and
 * answers two questions itself: where the game's drawing area is, and whether a path could be
 * opened.
 */
#include "app/overlay_services.hpp"

#include <gio/gio.h>

#include "app/game_window.hpp"
#include "app/minimap_supervisor.hpp"
#include "app/overlay_windows.hpp"

namespace thevorn_overlay_lib::app {

// The app:: prefix matters: unqualified, the name would find this member instead of the free
// function.
void OverlayShellServices::banner_set_interactive(bool on) { app::banner_set_interactive(*host_, on); }
void OverlayShellServices::hud_set_edit(bool on) { app::hud_set_edit(*host_, on); }
base::Status OverlayShellServices::minimap_move_to(double left_pct, double top_pct) {
    return app::minimap_move_to(*host_, left_pct, top_pct);
}
void OverlayShellServices::open_main_tab(std::string tab) { app::open_main_tab(*host_, tab); }
void OverlayShellServices::toggle_map_view() { app::toggle_map_view(*host_, true); }
bool OverlayShellServices::toggle_minimap_expand() { return app::toggle_minimap_expand(*host_); }

std::optional<std::array<std::int64_t, 4>> OverlayShellServices::game_client_rect() {
    // Looked up afresh on each call; a missing window and an unreadable rectangle both answer
    // nullopt.
    const auto game = find_process_window(host_->windows(), GAME_EXE);
    const auto rect = game ? client_rect_on_screen(host_->windows(), *game) : std::nullopt;
    if (!rect) return std::nullopt;
    return std::array<std::int64_t, 4>{rect->x, rect->y, rect->width, rect->height};
}

base::Status OverlayShellServices::open_path(const std::string& path) {
    GError* error = nullptr;
    // GLib makes a URI only from an absolute path; a relative one fails here with its message.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string text = error ? error->message : "invalid path";
        g_clear_error(&error);
        return base::fail(text);
    }
    const gboolean opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    // Freed before the result is looked at, so both outcomes release it.
    g_free(uri);
    if (opened) return base::ok();
    std::string text = error ? error->message : "no handler";
    g_clear_error(&error);
    return base::fail(text);
}

}  // namespace thevorn_overlay_lib::app
