/*
 * Adapts a command dispatcher to the shell's handler type by repacking each invocation as a
 * CommandCall and passing it on with the shell's responder.
 */
#include "commands/shell_binding.hpp"

#include <utility>

namespace thevorn_overlay_lib::commands {

shell::CommandHandler shell_command_handler(std::shared_ptr<CommandDispatcher> dispatcher) {
    // The handler shares ownership of the dispatcher, so it outlives the caller's pointer; that
    // pointer must not be null.
    return [dispatcher = std::move(dispatcher)](shell::App&, const shell::Invocation& invocation,
                                                const shell::Responder& responder) {
        CommandCall call;
        call.command = invocation.command;
        call.payload = invocation.args;
        call.window = invocation.window;
        return dispatcher->invoke_handler(std::move(call), responder);
    };
}

}  // namespace thevorn_overlay_lib::commands
