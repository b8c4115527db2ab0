#include "telemetry/telemetry_switch.hpp"

#include <mutex>

#include "base/log.hpp"
#include "store/settings_view.hpp"
#include "telemetry/counters.hpp"

namespace thevorn_overlay_lib::telemetry {
namespace {

// Build settings: this program is built without an endpoint and without a key.
constexpr std::string_view kTelemetryEndpoint{};
constexpr std::string_view kTelemetryKey{};

}  // namespace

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

bool telemetry_has_build_key() { return !kTelemetryKey.empty() && !kTelemetryEndpoint.empty(); }

void init_telemetry() {
    if (!telemetry_has_build_key()) {
        base::log::get("thevorn_overlay_lib::telemetry")->info("telemetry: no build key, disabled");
    }
}

void telemetry_post(std::string_view path, const base::Json& body) {
    if (!telemetry_has_build_key()) {
        return;
    }
    // A keyed build would transmit here; ours carries no transport.
    (void)path;
    (void)body;
}

void track_feature(store::SettingsState& settings, std::string_view name) {
    if (telemetry_enabled(settings)) {
        bump_feature_counter(name);
    }
}

}  // namespace thevorn_overlay_lib::telemetry
