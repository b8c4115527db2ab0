#pragma once
// The user's telemetry switch and the telemetry start-up of a build without a key.
#include <string_view>

#include "base/json.hpp"
#include "store/settings_state.hpp"

namespace thevorn_overlay_lib::telemetry {

// "/telemetry/enabled" when it is a boolean; anything else (missing, "false", null) is true.
bool telemetry_enabled(const base::Json& settings);
// The same under the settings lock.
bool telemetry_enabled(store::SettingsState& settings);

// Whether this build carries a telemetry key; ours never does.
bool telemetry_has_build_key();

// Start-up: without a key it writes one info line and does nothing else.
void init_telemetry();

// Sender of telemetry bodies under the build's endpoint; without a key it sends nothing.
void telemetry_post(std::string_view path, const base::Json& body);

// Counts `name` only while the switch is on (the page command `track_feature`).
void track_feature(store::SettingsState& settings, std::string_view name);

}  // namespace thevorn_overlay_lib::telemetry
