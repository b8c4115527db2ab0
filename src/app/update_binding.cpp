#include "app/update_binding.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <spdlog/spdlog.h>

#include "app/boot_log.hpp"
#include "base/log.hpp"
#include "state/app_state.hpp"
#include "store/settings.hpp"
#include "store/settings_view.hpp"
#include "update/update_services.hpp"

namespace thevorn_overlay_lib::app {

namespace {

// The application's one set of update services: kept by the application, so that its settings
// and state go with it.
struct UpdateSlot {
    std::shared_ptr<commands::UpdateServices> services;
};

}  // namespace

std::shared_ptr<commands::UpdateServices> update_services(shell::App& app) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto slot = app.state<UpdateSlot>()) return slot->services;
    auto state = app.state<state::AppState>();
    auto settings = state ? state->settings : nullptr;
    auto config = update::updater_config_from_environment();
    if (config) {
        std::weak_ptr<shell::App> weak = app.shared_from_this();
        config->before_relaunch = [weak, state, settings] {
            // The newest settings reach the disk now: the writer's delayed save would be lost
            // with the process. The writer keeps running in case the new program fails.
            if (settings) {
                if (auto saved = store::save_settings_file(store::settings_snapshot(*settings)); !saved) {
                    base::log::get("thevorn_overlay_lib::update")->warn("update: settings save failed: {}", saved.error());
                }
            }
            if (state) state->flush_waypoints_on_quit();
            if (auto running = weak.lock()) running->release_single_instance();
        };
        config->after_rollback = [weak] {
            if (auto running = weak.lock(); running && !running->retake_single_instance()) {
                base::log::get("thevorn_overlay_lib::update")->warn("update: single-instance guard not taken back");
            }
        };
        config->leave = [] {
            boot_log("quit: the new version took over");
            spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        };
    }
    auto slot = std::make_shared<UpdateSlot>();
    slot->services = std::make_shared<update::UpdateCommandServices>(settings, std::move(config));
    app.manage(slot);
    return slot->services;
}

}  // namespace thevorn_overlay_lib::app
