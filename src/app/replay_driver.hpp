#pragma once
// Plays a file of position lines through the position road, for testing without the game:
// the first line 1.5 s after the start, then one line every 1.2 s.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "state/app_state.hpp"
#include "store/page_events.hpp"

namespace shell {
class App;
}

namespace thevorn_overlay_lib::app {

inline constexpr std::chrono::milliseconds kReplayFirstDelay{1500};
inline constexpr std::chrono::milliseconds kReplayLineDelay{1200};

// The file's lines: split at line feeds, a carriage return before the feed dropped, trimmed of
// white space; empty lines and lines that begin with "#" are left out.
std::vector<std::string> replay_lines(std::string_view text);

// Reads the file whole; a file that is not valid UTF-8 is a failure.
base::Result<std::string> read_replay_file(const std::filesystem::path& path);

// The thread body: plays the file once and returns (logs "replay finished"). A file that
// cannot be read gives one error line and no positions.
void replay_driver(state::AppState& state, store::PageEvents& events, const std::filesystem::path& path,
                   base::Clock& clock);

// Starts the driver on a background thread with the managed state and the process clock.
// A thread that cannot start is a failure the setup hook treats as fatal.
base::Status start_replay(shell::App& app, std::filesystem::path path);

}  // namespace thevorn_overlay_lib::app
