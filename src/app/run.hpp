#pragma once
// Process start: the replay option, the application's assembly and its run.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// THEVORN_REPLAY (taken as it is, even empty), then every "--replay PATH" of the arguments after
// the program name; a trailing "--replay" clears it; the last one wins.
std::optional<std::string> replay_option(const std::optional<std::string>& env_value,
                                         const std::vector<std::string>& args);

struct RunOptions {
    std::vector<std::string> args;  // argv, program name first
    std::optional<std::string> replay_path;
    bool automation = false;        // WebKit automation for end-to-end drivers
    // The parts later modules plug in; the defaults open the main window and nothing more.
    shell::CommandHandler command_handler;
    std::function<base::Status(shell::App&, std::optional<std::string> replay)> setup;
};

// The window-event handler registered for every window.
void close_to_tray(shell::App& app, shell::Window& window, shell::WindowEvent& event);
// A second start: its deep links go out, the main window comes to the front.
void single_instance_handler(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// Set by the tray's quit: closing the main window then really closes it.
void set_quitting(bool quitting);
bool quitting();

// Builds and runs the application; returns the process exit code (1 when the start failed).
int run(RunOptions options);

}  // namespace thevorn_overlay_lib::app
