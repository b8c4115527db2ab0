#pragma once
// The dispatcher as the shell's command handler. In `run`, once the state and the outlets exist:
//   options.command_handler = commands::shell_command_handler(
//       std::make_shared<commands::CommandDispatcher>(std::move(services)));
// Calls the handler declines reach the shell's "Command {name} not found".
#include <memory>

#include "commands/dispatch.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::commands {

shell::CommandHandler shell_command_handler(std::shared_ptr<CommandDispatcher> dispatcher);

}  // namespace thevorn_overlay_lib::commands
