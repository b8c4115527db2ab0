/*
 * Carries window work from any thread to the main thread, and answers settings and membership
 * questions from the override functions first, then from state managed on the application. The
 * application is held weakly and locked per call, so once it is gone the answer is false or an
 * empty object. Installing twice gives back the first host.
 */
#include "app/overlay_host.hpp"

#include <condition_variable>
#include <mutex>

#include "app/clipboard_poller.hpp"
#include "app/game_window.hpp"
#include "state/app_state.hpp"

namespace thevorn_overlay_lib::app {

OverlayHost::OverlayHost(Parts parts) : parts_(std::move(parts)), main_thread_(std::this_thread::get_id()) {
    // The process clock lives for the whole process: held without ownership.
    if (!parts_.clock) parts_.clock = std::shared_ptr<base::Clock>(std::shared_ptr<void>(), &base::system_clock());
}

bool OverlayHost::on_main(const std::function<bool(shell::App&)>& work) {
    auto app = parts_.app.lock();
    if (!app) return false;
    if (on_main_thread()) return work(*app);
    // The work may refer to the caller's locals: once the caller stopped waiting it must not
    // start, and once it started the caller waits for its end.
    struct Answer {
        std::mutex mutex;
        std::condition_variable cv;
        bool abandoned = false;
        bool running = false;
        bool done = false;
        bool result = false;
    };
    auto answer = std::make_shared<Answer>();
    // `work` is captured by reference, which holds because the caller leaves only after the work
    // ended or was barred from starting.
    app->post([answer, &work, weak = parts_.app] {
        {
            std::lock_guard lock(answer->mutex);
            if (answer->abandoned) return;
            answer->running = true;
        }
        bool result = false;
        // An application gone by now still leads to done being set, so the caller wakes with
        // false.
        if (auto running = weak.lock()) result = work(*running);
        std::lock_guard lock(answer->mutex);
        answer->done = true;
        answer->result = result;
        answer->cv.notify_all();
    });
    // Dropped before waiting, so a blocked caller does not keep the application alive.
    app.reset();
    std::unique_lock lock(answer->mutex);
    // Work that starts after 900 ms and takes 400 ms outlasts this wait, but is already running,
    // so the second wait returns its real answer at about 1300 ms.
    if (!answer->cv.wait_for(lock, kMainThreadWait, [&] { return answer->done; })) {
        // Both flags change under the same mutex: either the task sees abandoned or the caller
        // sees running.
        if (!answer->running) {
            answer->abandoned = true;
            return false;
        }
        answer->cv.wait(lock, [&] { return answer->done; });
    }
    return answer->result;
}

base::Json OverlayHost::settings() {
    if (parts_.settings) return parts_.settings();
    auto app = parts_.app.lock();
    auto state = app ? app->state<state::AppState>() : nullptr;
    if (!state || !state->settings) return base::Json::object();
    return state->settings->tree.with([](const base::Json& tree) { return tree; });
}

bool OverlayHost::is_guild_member() {
    if (parts_.is_guild_member) return parts_.is_guild_member();
    auto app = parts_.app.lock();
    auto membership = app ? app->state<GuildMembership>() : nullptr;
    return membership && membership->is_guild_member();
}

bool OverlayHost::is_on_corvanth_server() {
    if (parts_.is_on_corvanth_server) return parts_.is_on_corvanth_server();
    auto app = parts_.app.lock();
    auto membership = app ? app->state<GuildMembership>() : nullptr;
    return membership && membership->is_on_corvanth_server();
}

std::shared_ptr<OverlayHost> overlay_host(shell::App& app) { return app.state<OverlayHost>(); }

std::shared_ptr<OverlayHost> install_overlay_host(shell::App& app) {
    if (auto existing = app.state<OverlayHost>()) return existing;
    auto windows = desktop_window_system();
    if (!windows) return nullptr;
    // The null clock becomes the system clock in the constructor.
    auto host = std::make_shared<OverlayHost>(OverlayHost::Parts{app.weak_from_this(), windows, nullptr, {}, {}, {}});
    app.manage(host);
    return host;
}

}  // namespace thevorn_overlay_lib::app
