/*
 * Brings the application up as one straight sequence of steps on the calling thread, from the data
 * folders to the optional replay. setup_hook owns the order; the steps other modules supply come
 * in through SetupServices and are tested for presence before each call. A step that answers a
 * failed status ends the sequence there, and that status goes back to the caller. The overlay host
 * made midway is shared by the minimap and the window watchdog, so both depend on it having been
 * installed first.
 */
#include "app/setup_hook.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/app_config.hpp"
#include "app/boot_log.hpp"
#include "app/clipboard_poller.hpp"
#include "app/events.hpp"
#include "app/hotkey_binding.hpp"
#include "app/kept_membership.hpp"
#include "app/last_download.hpp"
#include "app/maproom_client.hpp"
#include "app/minimap_supervisor.hpp"
#include "app/overlay_host.hpp"
#include "app/platform_features.hpp"
#include "app/position_pipeline.hpp"
#include "app/replay_driver.hpp"
#include "app/tracking_binding.hpp"
#include "app/tray.hpp"
#include "app/webview_mem.hpp"
#include "app/window_registry.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata/fetch_events.hpp"
#include "mapdata/imagery.hpp"
#include "shell/deep_link.hpp"
#include "state/app_state.hpp"
#include "store/data_dirs.hpp"
#include "store/settings_patch.hpp"
#include "store/settings_view.hpp"
#include "telemetry/telemetry_switch.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// A failed registration is only logged, so the start goes on without the links.
void register_schemes(shell::App& app) {
    shell::DeepLinkRegistration registration;
    registration.applications_dir = shell::default_applications_dir();
    registration.desktop_file_name = "thevorn-overlay-handler.desktop";
    registration.app_name = kProductTitle;
    std::error_code ec;
    // The link /proc/self/exe names the running binary, so the handler points at the copy that was
    // started. With the error_code overload a failed read leaves an empty path instead of
    // throwing.
    registration.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    registration.schemes = app.context().deep_link_schemes;
    if (auto registered = shell::register_deep_link_schemes(registration); !registered) {
        app_logger()->warn("deep-link register failed: {}", registered.error());
    }
}

// Imagery basemaps are not offered at start: the choice goes back to the community render,
// in memory and on disk, without telling the pages (they read the settings when they load).
void pin_basemap(shell::App& app) {
    auto state = app.state<state::AppState>();
    if (!state) return;
    const auto source = store::current_map_source(*state->settings);
    // Stopping here when the choice is already right keeps an ordinary start from logging and
    // merging settings for nothing.
    if (source == overlay_core::MapSource::Kestrow) return;
    app_logger()->info("basemap locked to kestrow (was {})", source.key());
    store::merge_settings_quietly(*state->settings, base::Json{{"map", {{"basemap", "kestrow"}}}});
}

// For work the program will not run without: when the thread cannot be started, the failure is
// reported and the process aborts instead of carrying on.
void spawn_or_die(const char* name, std::function<void()> body) {
    if (!base::spawn_background(name, std::move(body))) {
        base::report_panic("main", "failed to spawn thread");
        std::abort();
    }
}

// Despite its name this only tests the slot and logs an empty one; the caller makes the call
// itself. That lets slots with and without a status share it.
bool run_slot(const auto& slot, const char* name) {
    if (!slot) app_logger()->debug("setup: {} not installed in this build", name);
    return static_cast<bool>(slot);
}

}  // namespace

// The two slots that return a status can stop the start; the deep-link and player-tracking ones
// return nothing, so a failure inside them cannot reach setup_hook this way.
SetupServices program_setup_services() {
    SetupServices services;
    services.deep_link_callback = [](shell::App& app) { install_platform_sign_in(app); };
    services.live_dino_watcher = [](shell::App& app) { return start_live_dino_watcher(app); };
    services.feed_poller = [](shell::App& app) { return start_feed_poller(app); };
    services.player_tracking_poller = [](shell::App& app) { start_tracking(app); };
    return services;
}

// An early return skips the remaining steps and undoes none of the earlier ones, so a new step
// belongs after whatever it relies on.
base::Status setup_hook(shell::App& app, std::optional<std::string> replay, const SetupServices& services) {
    boot_log("setup: begin");
    if (auto dirs = store::ensure_app_dirs(); !dirs) return dirs;
    boot_log("setup: dirs ok");

    register_schemes(app);
    if (run_slot(services.deep_link_callback, "deep-link callback")) services.deep_link_callback(app);
    install_maproom_presence(app);

    keep_last_download(app);
    mapdata::FetchContext fetch;
    fetch.events = events::page_events(app);
    mapdata::upgrade_poi_cache();
    mapdata::start_freshwater_top_up(fetch);
    pin_basemap(app);
    std::error_code unreadable;
    // A missing tile may show up as an error code or as a not-found status; the test below takes
    // both as a reason to download.
    const auto tile = std::filesystem::status(store::local_data_dir() / "basemap" / "minimap.webp", unreadable);
    if (unreadable || !std::filesystem::exists(tile)) {
        // The context is captured by copy because the download can outlast this function.
        spawn_or_die("basemap_missing", [fetch] { mapdata::basemap_missing_download(fetch); });
    }

    auto host = install_overlay_host(app);
    if (!host) return base::fail("cannot reach the window system");
    // A missing main window is tolerated: its steps are skipped and the minimap and tray are still
    // made. Failures to show or focus it are dropped too.
    if (auto main = app.window("main")) {
        if (auto handle = main->native_handle()) register_window("main", *handle);
        setup_mic_permission(app, "main");
        boot_log("setup: showing main window");
        [[maybe_unused]] auto shown = main->show();
        [[maybe_unused]] auto focused = main->focus();
    }
    boot_log("setup: creating minimap");
    if (auto minimap = open_minimap(host); !minimap) return minimap;
    boot_log("setup: creating tray");
    if (auto tray = build_tray(app); !tray) return tray;

    manage_position_road(app, nullptr);
    if (auto clipboard = start_clipboard_poller(app); !clipboard) return clipboard;
    if (run_slot(services.live_dino_watcher, "live-dinosaur watcher")) {
        if (auto watcher = services.live_dino_watcher(app); !watcher) return watcher;
    }
    if (run_slot(services.feed_poller, "feed poller")) {
        if (auto feed = services.feed_poller(app); !feed) return feed;
    }
    start_window_watchdog(host);
    if (auto ptt = start_ptt_poller(app); !ptt) return ptt;
    start_app_hotkeys(app);
    if (run_slot(services.player_tracking_poller, "player-tracking poller")) services.player_tracking_poller(app);
    telemetry::init_telemetry();
    // Only the presence of a path counts, so a replay option given as an empty string still goes
    // to start_replay and can fail the start there.
    if (replay) {
        boot_log(fmt::format("setup: replay file {}", *replay));
        if (auto started = start_replay(app, *replay); !started) return started;
    }
    boot_log("setup: complete");
    return base::ok();
}

}  // namespace thevorn_overlay_lib::app
