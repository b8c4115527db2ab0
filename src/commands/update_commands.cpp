/*
 * Binds crash reporting, feedback and self-update to page commands. Apart from feedback, which is
 * answered here, each handler forwards to UpdateServices, and the registration mode follows how
 * long that call may block.
 */
#include "commands/update_commands.hpp"

#include <optional>
#include <utility>

namespace thevorn_overlay_lib::commands {

void register_update_commands(Registry& registry) {
    registry.add<Mode::Sync>("submit_crash", keys("message", "stack"),
                             [](AppHandle<UpdateServices> app, std::string message, std::optional<std::string> stack) {
                                 // An absent stack becomes empty text, because the service takes a
                                 // plain string; the message itself is required.
                                 app->submit_crash(std::move(message), std::move(stack).value_or(std::string()));
                             });
    // Feedback has no destination in this build: refused without sending or storing anything.
    registry.add<Mode::Sync>("submit_feedback", keys("category", "body", "contact"),
                             [](std::string, std::string, std::optional<std::string>) -> base::Status {
                                 return base::fail("unavailable");
                             });
    // The check can wait seconds for the network, hence the network mode instead of plain Sync.
    registry.add<Mode::SyncNetwork>("overlay_update_status",
                                    [](Use<UpdateServices> updates) { return updates->check_for_update(); });
    // A successful install ends the process, so in practice the page gets an answer only when it
    // fails.
    registry.add<Mode::Async>("overlay_install_update",
                              [](Use<UpdateServices> updates) { return updates->install_update(); });
}

}  // namespace thevorn_overlay_lib::commands
