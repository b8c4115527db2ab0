#pragma once
// Binds the command catalogue to the shell's bridge: the dispatcher is built at the first call,
// from the running application's state and event bus.
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

shell::CommandHandler app_command_handler();

}  // namespace thevorn_overlay_lib::app
