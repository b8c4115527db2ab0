#pragma once
// Crash reports, feedback and self-update as the commands reach them: the updater's interface
// (implemented by the update module) and the declaration of its commands.
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/registry.hpp"

namespace thevorn_overlay_lib::commands {

class UpdateServices {
public:
    virtual ~UpdateServices() = default;
    // Hands the report to the sender when telemetry is on; never fails.
    virtual void submit_crash(std::string message, std::string stack) = 0;
    // UpdateStatus; failures travel in its `error` field. Waits up to 12 s for the manifest.
    virtual base::OrderedJson check_for_update() = 0;
    // Blocking; on success it ends the process and does not return.
    virtual base::Status install_update() = 0;
};

// submit_crash, submit_feedback, overlay_update_status, overlay_install_update.
void register_update_commands(Registry& registry);

}  // namespace thevorn_overlay_lib::commands
