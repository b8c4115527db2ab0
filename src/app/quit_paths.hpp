#pragma once
// The ways out of the program. Detached threads keep the application state alive, so nothing
// may wait for its destructor: every way out (the loop ending, an exit asked from inside, a start
// that failed, SIGINT and SIGTERM) ends in flush_state_on_quit.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace thevorn_overlay_lib::app {

// The settings writer saves what is still pending (waiting at most `limit` for the disk) and a
// waypoint list whose last save failed is written once more. Logs "quit: saved settings and
// waypoints" as a boot line, or that the settings save did not end in time. True when it did.
bool flush_state_on_quit(state::AppState& state, std::chrono::milliseconds limit = std::chrono::seconds(2));

// While alive, SIGINT and SIGTERM are taken on the main loop instead of killing the process:
// each logs "quit: <SIGNAME> received" as a boot line and calls `quit` there (which should end
// the loop the way an exit from inside does).
class QuitSignals {
public:
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    struct Handler;
    std::vector<unsigned> sources_;
};

}  // namespace thevorn_overlay_lib::app
