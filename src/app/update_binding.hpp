#pragma once
// The updater and crash reports as the running application supplies them to the commands.
#include <memory>

#include "commands/update_commands.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// One per process (a second install must find the first one running): the settings for the
// report switch, and around the relaunch the settings saved and the single-instance guard
// handed to the new program (taken back when it does not start).
std::shared_ptr<commands::UpdateServices> update_services(shell::App& app);

}  // namespace thevorn_overlay_lib::app
