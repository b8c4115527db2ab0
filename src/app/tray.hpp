#pragma once
// The program lives in the notification area: closing the main window only hides it, and the
// tray's "show" brings it back; its "quit" is the way out.
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace thevorn_overlay_lib::app {

struct TrayLabels {
    std::string show;
    std::string quit;
    bool operator==(const TrayLabels&) const = default;
};

// English only for the exact language "en"; Spanish for everything else.
TrayLabels tray_menu_labels(const base::Json& settings);
TrayLabels tray_menu_labels(shell::App& app);

using TrayFactory = std::function<base::Result<std::unique_ptr<shell::Tray>>(shell::App&)>;
// The desktop's tray: an indicator with the default window icon.
TrayFactory indicator_tray_factory();

// Main thread. Creates the tray with its menu and handlers and keeps it on the application.
base::Status build_tray(shell::App& app, const TrayFactory& make = indicator_tray_factory());
// Main thread. The menu again in the current language; failures leave the old one.
void refresh_tray_menu(shell::App& app);
void on_tray_menu_event(shell::App& app, const std::string& id);
// The tray built by build_tray, or null.
shell::Tray* app_tray(shell::App& app);

// Main thread: webview back, unminimized, shown, focused, then the state sent again.
void show_main_window(shell::App& app);

}  // namespace thevorn_overlay_lib::app
