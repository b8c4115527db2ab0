/*
 * Decides from the settings whether feature counting is on, and owns the process's one sender.
 * init_telemetry creates that sender when the environment gives a usable configuration; until then
 * posts are silently dropped. The mutex guards the shared pointer, not the sending.
 */
#include "telemetry/telemetry_switch.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "store/settings_view.hpp"
#include "telemetry/counters.hpp"
#include "telemetry/telemetry_sender.hpp"

namespace thevorn_overlay_lib::telemetry {
namespace {

// The process's sender, made by init_telemetry when the machine names an endpoint and a key.
std::mutex g_sender_mutex;
std::shared_ptr<TelemetrySender>& process_sender() {
    static std::shared_ptr<TelemetrySender> sender;
    return sender;
}

// Returns a copy of the pointer, so the caller keeps the sender alive and uses it after the lock
// is released.
std::shared_ptr<TelemetrySender> current_sender() {
    std::lock_guard lock(g_sender_mutex);
    return process_sender();
}

}  // namespace

// A missing or mistyped switch counts as on here, whereas crash_reports_enabled treats the same
// settings as off.
bool telemetry_enabled(const base::Json& settings) {
    auto section = settings.find("telemetry");
    if (section == settings.end() || !section->is_object()) {
        return true;
    }
    auto enabled = section->find("enabled");
    if (enabled == section->end() || !enabled->is_boolean()) {
        return true;
    }
    return enabled->get<bool>();
}

bool telemetry_enabled(store::SettingsState& settings) {
    return store::read_settings(settings, [](const base::Json& tree) { return telemetry_enabled(tree); });
}

bool telemetry_has_build_key() { return current_sender() != nullptr; }

void init_telemetry() {
    auto log = base::log::get("thevorn_overlay_lib::telemetry");
    auto config = telemetry_config_from_environment();
    if (!config) {
        log->warn("telemetry: {}; disabled", config.error());
        return;
    }
    // Two levels are checked: the outer result carries a rejected endpoint, the inner optional is
    // empty when a variable is unset.
    if (!*config) {
        log->info("telemetry: no build key, disabled");
        return;
    }
    log->info("telemetry: crash reports go to {}", (*config)->endpoint);
    std::lock_guard lock(g_sender_mutex);
    // A repeated call keeps the first sender and discards the newly read configuration.
    if (!process_sender()) {
        process_sender() = std::make_shared<TelemetrySender>(TelemetrySender::Options{std::move(**config)});
    }
}

void telemetry_post(std::string_view path, const base::Json& body) {
    // Without an endpoint and a key nothing leaves the machine.
    if (auto sender = current_sender()) {
        if (!sender->post(std::string(path), body)) {
            base::log::get("thevorn_overlay_lib::telemetry")->debug("telemetry: queue full, {} dropped", path);
        }
    }
}

void track_feature(store::SettingsState& settings, std::string_view name) {
    if (telemetry_enabled(settings)) {
        bump_feature_counter(name);
    }
}

}  // namespace thevorn_overlay_lib::telemetry
