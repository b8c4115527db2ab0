/*
 * Does the last saving before the process ends and turns termination signals into an orderly quit.
 * Each signal becomes a main-loop source whose callback runs the function its owner supplied; the
 * flush is a separate call that the callback does not make.
 */
#include "app/quit_paths.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/boot_log.hpp"
#include "store/local_lines.hpp"

namespace thevorn_overlay_lib::app {

bool flush_state_on_quit(state::AppState& state, std::chrono::milliseconds limit) {
    // Absent settings count as saved. A save that runs out of time does not skip the waypoint and
    // local-line flushes below.
    const bool saved = !state.settings || state.settings->flush_on_quit(limit);
    state.flush_waypoints_on_quit();
    store::flush_local_lines_on_quit(store::local_line_list());
    boot_log(saved ? "quit: saved settings and waypoints"
                   : fmt::format("quit: the settings save did not end within {} ms", limit.count()));
    return saved;
}

struct QuitSignals::Handler {
    const char* name;
    std::shared_ptr<std::function<void()>> quit;
};

QuitSignals::QuitSignals(std::function<void()> quit) {
    auto shared = std::make_shared<std::function<void()>>(std::move(quit));
    for (const auto& [number, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
        auto* handler = new Handler{name, shared};
        // The source owns its Handler: removing it, as the destructor does, runs the delete
        // callback.
        sources_.push_back(g_unix_signal_add_full(
            G_PRIORITY_HIGH,
            number,
            [](gpointer data) -> gboolean {
                auto* h = static_cast<Handler*>(data);
                boot_log(fmt::format("quit: {} received", h->name));
                if (*h->quit) (*h->quit)();
                // Keeping the source lets a repeated signal call `quit` again and leaves its id
                // valid for the destructor.
                return G_SOURCE_CONTINUE;
            },
            handler, [](gpointer data) { delete static_cast<Handler*>(data); }));
    }
}

QuitSignals::~QuitSignals() {
    for (unsigned id : sources_) g_source_remove(id);
}

}  // namespace thevorn_overlay_lib::app
