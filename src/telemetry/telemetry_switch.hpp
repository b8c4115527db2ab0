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

// Whether a sender runs: init_telemetry found an endpoint and a key on this machine.
bool telemetry_has_build_key();

// Start-up: without an endpoint and a key (THEVORN_TELEMETRY_URL, THEVORN_TELEMETRY_KEY) it
// writes one info line and does nothing else; with both it starts the sender.
void init_telemetry();

// Queues a body for the endpoint; without a sender it sends nothing. Never waits.
void telemetry_post(std::string_view path, const base::Json& body);

// Counts `name` only while the switch is on (the page command `track_feature`).
void track_feature(store::SettingsState& settings, std::string_view name);

}  // namespace thevorn_overlay_lib::telemetry
