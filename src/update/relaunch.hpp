#pragma once
// Starting the replacement program and its start handshake: the new process gets the write end
// of a pipe (THEVORN_UPDATE_READY_FD) and writes to it once its setup is complete; the old one
// waits for that before it leaves.
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "base/result.hpp"

namespace thevorn_overlay_lib::update {

inline constexpr const char* kReadyFdVariable = "THEVORN_UPDATE_READY_FD";

// A started replacement: its pid and the read end of its handshake pipe (owned).
class StartedProgram {
public:
    StartedProgram(pid_t pid, int ready_fd) : pid_(pid), ready_fd_(ready_fd) {}
    StartedProgram(StartedProgram&& other) noexcept;
    StartedProgram& operator=(StartedProgram&&) = delete;
    ~StartedProgram();

    pid_t pid() const { return pid_; }
    // True when the program reported a good start within `limit`; false when it ended, closed
    // the pipe without a word or stayed silent.
    bool wait_until_ready(std::chrono::milliseconds limit);
    // Ends the program (SIGKILL) and reaps it.
    void end();

private:
    pid_t pid_;
    int ready_fd_;
};

// Starts the program at `path` with no arguments, in a new session, standard input from
// /dev/null, no other descriptor of ours but the handshake pipe; no shell. Fails with
// "relaunch: {}" and the system's text.
base::Result<StartedProgram> relaunch_app(const std::filesystem::path& path);

// In a program started by relaunch_app: tells the old one that the start went well. Does
// nothing otherwise. Called once, after the setup is complete.
void report_good_start();

}  // namespace thevorn_overlay_lib::update
