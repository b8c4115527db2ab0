/*
 * Feeds recorded positions into the same update call that live sources use. A background thread
 * reads the whole file first, then waits and takes the cleaned lines in order. Both the reading
 * and the line splitting are separate functions, and pacing goes through the clock passed in, so
 * another clock can change the timing.
 */
#include "app/replay_driver.hpp"

#include <utility>

#include "app/events.hpp"
#include "app/position_pipeline.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "overlay_core/position_parser.hpp"
#include "shell/app.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

}  // namespace

std::vector<std::string> replay_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The equality admits one last pass at the end of the text: "a\n" gives "a", then an empty
    // piece that is dropped and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim_unicode(line);
        // The test runs on the trimmed line, so an indented "#" also marks a line to leave out.
        if (!line.empty() && line.front() != '#') lines.emplace_back(line);
        if (last) break;
        start = end + 1;
    }
    return lines;
}

base::Result<std::string> read_replay_file(const std::filesystem::path& path) {
    // Plain reads: a stream throws from inside the read of a folder or of a failing disk.
    auto text = base::read_file_checked(path);
    if (!text) return base::fail(text.error().code.message());
    // The check covers the whole text, so one bad byte refuses the file before any position is
    // played.
    if (!base::is_valid_utf8(*text)) return base::fail("stream did not contain valid UTF-8");
    return std::move(*text);
}

void replay_driver(state::AppState& state, store::PageEvents& events, const std::filesystem::path& path,
                   base::Clock& clock) {
    auto text = read_replay_file(path);
    if (!text) {
        replay_logger()->error("replay: cannot read {}: {}", path.string(), text.error());
        return;
    }
    clock.sleep_for(kReplayFirstDelay);
    for (const std::string& line : replay_lines(*text)) {
        if (const auto position = overlay_core::parse_position(line, overlay_core::NumberFormat::Auto)) {
            replay_logger()->info("replay sample: {} {} {}", position->x, position->y, position->z);
            update_position(state, events, position->x, position->y, position->z, std::nullopt);
        }
        // Lines that do not parse wait too, as does the last one: three lines are taken at about
        // 1.5, 2.7 and 3.9 s, and the end is logged near 5.1 s.
        clock.sleep_for(kReplayLineDelay);
    }
    replay_logger()->info("replay finished");
}

base::Status start_replay(shell::App& app, std::filesystem::path path) {
    auto state = app.state<state::AppState>();
    auto sink = events::page_events(app);
    if (!state) return base::fail("replay: no application state");
    // The thread holds its own shared pointers to the state and the sink, so both outlive this
    // call.
    const bool started = base::spawn_background("replay", [state, sink, path = std::move(path)] {
        replay_driver(*state, *sink, path, base::system_clock());
    });
    if (!started) return base::fail("failed to spawn replay thread");
    return base::ok();
}

}  // namespace thevorn_overlay_lib::app
