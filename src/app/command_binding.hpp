#pragma once
// Binds the commands to the shell's bridge: every module's declarations in one registry, the
// services the running application supplies, and the handler the builder installs.
#include <memory>

#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "commands/service_table.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// Every command of the program, declared by the modules that serve them; built and checked once.
std::shared_ptr<const commands::Registry> command_registry();

// What the running application supplies to the bodies: the managed state, its settings, the
// page-events sink, the local lines, the map-data downloads and the POI render cache, and the
// community platform's origin. The neighbours still to come (windows, platform client, tracking
// client, map rooms, updater) add theirs here.
commands::ServiceTable app_services(shell::App& app);

// The dispatcher as the shell's command handler; calls it declines reach the shell's
// "Command {name} not found".
shell::CommandHandler shell_command_handler(std::shared_ptr<commands::CommandDispatcher> dispatcher);

// The handler `run` installs: the dispatcher is built at the first call, from the running
// application's state and event bus.
shell::CommandHandler app_command_handler();

}  // namespace thevorn_overlay_lib::app
