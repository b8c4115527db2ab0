#pragma once
// The tracking client's view of the settings, read afresh each time it is needed.
#include <string>

#include "base/json.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct VornpilotConfig {
    std::string auth_mode = "legacy";  // "token": the overlay API; anything else: the site's pages
    std::string domain;
    double poll_interval_s = 10.0;     // at least 5
    bool enabled = false;
    bool use_map_position = false;
};

VornpilotConfig read_vornpilot_config(const base::Json& tree);
bool token_mode(const VornpilotConfig& config);

// Seconds until the next poll: min(max(interval, 5) * 2^min(failures, 6), 300), rounded up to
// whole half seconds as the wait is cut into them.
double poll_wait_seconds(double poll_interval_s, std::uint32_t failures);

// Whether quests are translated: unless the top-level "language" is exactly "en".
bool wants_translation(const base::Json& tree);

}  // namespace thevorn_overlay_lib::vornpilot
