/*
 * Puts the program's icon and two-entry menu in the notification area and acts on the choices made
 * there. build_tray makes the tray through a factory, wires its menu to the application and hands
 * ownership to it; the other functions then find it by asking the application. Labels are worked
 * out from the settings each time the menu is set, so a language change needs refresh_tray_menu to
 * be seen.
 */
#include "app/tray.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/app_config.hpp"
#include "app/boot_log.hpp"
#include "app/overlay_host.hpp"
#include "app/position_pipeline.hpp"
#include "app/run.hpp"
#include "app/webview_mem.hpp"
#include "base/log.hpp"
#include "state/app_state.hpp"
#include "store/data_dirs.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// Managed on the application: the tray lives as long as it.
struct AppTray {
    std::unique_ptr<shell::Tray> tray;
};

// The ids are what on_tray_menu_event compares and what build_tray names as the activate item, so
// a renamed id has to change in all three places.
std::vector<shell::TrayMenuItem> menu_items(const TrayLabels& labels) {
    return {{"show", labels.show, true, false}, {"quit", labels.quit, true, false}};
}

}  // namespace

// For example {"language": "en"} gives English, while "en-US", "EN", a number or a missing entry
// gives Spanish. Settings that are not an object count as having no language.
TrayLabels tray_menu_labels(const base::Json& settings) {
    const auto language = settings.is_object() ? settings.find("language") : settings.end();
    const bool english = settings.is_object() && language != settings.end() && language->is_string() &&
                         language->get_ref<const std::string&>() == "en";
    return english ? TrayLabels{"Show window", "Quit"} : TrayLabels{"Mostrar ventana", "Salir"};
}

TrayLabels tray_menu_labels(shell::App& app) {
    auto state = app.state<state::AppState>();
    // Without state or settings an empty object stands in, which selects the Spanish labels.
    if (!state || !state->settings) return tray_menu_labels(base::Json::object());
    return state->settings->tree.with([](const base::Json& tree) { return tray_menu_labels(tree); });
}

TrayFactory indicator_tray_factory() {
    return [](shell::App& app) {
        // The indicator names its icon by a file; a data folder that cannot be written must not
        // stop the start, so the icon goes to a private folder of this session instead.
        std::vector<std::filesystem::path> folders{store::local_data_dir() / "tray"};
        // An empty variable is treated as unset; used as it is, it would make a path relative to
        // the working directory.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
            folders.push_back(std::filesystem::path(runtime) / "thevorn-overlay-tray");
        }
        std::error_code ec;
        const auto temp = std::filesystem::temp_directory_path(ec);
        // The temporary folder is shared between users, so the user id keeps their icons apart:
        // user 1000 gets thevorn-overlay-tray-1000.
        if (!ec) folders.push_back(temp / fmt::format("thevorn-overlay-tray-{}", ::geteuid()));
        base::Result<std::unique_ptr<shell::Tray>> made = base::fail("no folder for the tray icon");
        for (const auto& folder : folders) {
            // The first folder that works wins. Each failure is logged, and if all folders fail
            // the last error is what the caller gets.
            made = shell::make_indicator_tray("thevorn-overlay", kProductTitle, app.context().default_window_icon, folder);
            if (made) break;
            tray_logger()->warn("tray icon in {}: {}", folder.string(), made.error());
        }
        return made;
    };
}

base::Status build_tray(shell::App& app, const TrayFactory& make) {
    const TrayLabels labels = tray_menu_labels(app);
    auto made = make(app);
    if (!made) return base::fail(made.error());
    auto& tray = *made;
    // On failure the tray is still owned by the local result, so returning here destroys it and
    // nothing is managed.
    if (auto menu = tray->set_menu(menu_items(labels)); !menu) return menu;
    [[maybe_unused]] auto tooltip = tray->set_tooltip(kProductTitle);
    [[maybe_unused]] auto activate = tray->set_activate_item("show");
    // The application will own the tray and through it this handler, so a strong pointer here
    // would keep the application alive for good.
    tray->on_menu([weak = app.weak_from_this()](const std::string& id) {
        if (auto running = weak.lock()) on_tray_menu_event(*running, id);
    });
    app.manage(std::make_shared<AppTray>(AppTray{std::move(tray)}));
    return base::ok();
}

// The pointer is borrowed from the application; do not delete it or keep it beyond the
// application's life.
shell::Tray* app_tray(shell::App& app) {
    auto kept = app.state<AppTray>();
    return kept ? kept->tray.get() : nullptr;
}

void refresh_tray_menu(shell::App& app) {
    if (auto* tray = app_tray(app)) {
        [[maybe_unused]] auto replaced = tray->set_menu(menu_items(tray_menu_labels(app)));
    }
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "quit") {
        // The loop's end runs the quit path: pending settings and a failed waypoint save are
        // written before the process ends.
        set_quitting(true);
        boot_log("quit: tray");
        // The quitting flag has to be set before this, or closing the main window would still only
        // hide it.
        app.exit(0);
    }
}

void show_main_window(shell::App& app) {
    auto main = app.window("main");
    if (!main) return;
    tray_logger()->info("main window: show");
    // Without an overlay host the webview step is skipped, and the window is still shown.
    if (auto host = overlay_host(app)) restore_webview(*host, "main");
    [[maybe_unused]] auto restored = main->unminimize();
    [[maybe_unused]] auto shown = main->show();
    [[maybe_unused]] auto focused = main->focus();
    // Sent after the webview has been restored, so the page has a chance to receive the state it
    // missed.
    rebroadcast_state(app);
}

}  // namespace thevorn_overlay_lib::app
