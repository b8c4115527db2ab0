#pragma once
// The one ordered start of the application, run once on the main thread before the event loop:
// folders, deep links, map data and basemap, the main window, the minimap, the tray and every
// background thread. Three failures abort the start: the folders, the minimap and the tray.
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// Where later parts of the program join the start. An empty slot is skipped with one debug
// line; the order of the start lives in `setup_hook` only.
struct SetupServices {
    // Listens to "deep-link://new-url" for the life of the process.
    std::function<void(shell::App&)> deep_link_callback;
    std::function<base::Status(shell::App&)> live_dino_watcher;
    std::function<base::Status(shell::App&)> feed_poller;
    std::function<void(shell::App&)> player_tracking_poller;
};

// The program's slots: the platform sign-in's deep links and the player-tracking client.
SetupServices program_setup_services();

// The start-up steps in order, each with its boot line; answers the aborting failure, if any.
base::Status setup_hook(shell::App& app, std::optional<std::string> replay, const SetupServices& services);

}  // namespace thevorn_overlay_lib::app
