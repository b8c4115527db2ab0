/*
 * Reads the tracking settings leniently, a missing or wrongly typed entry leaving the default in
 * place, and derives the poll delay and the translation choice from them.
 */
#include "vornpilot/tracking_config.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace thevorn_overlay_lib::vornpilot {

VornpilotConfig read_vornpilot_config(const base::Json& tree) {
    VornpilotConfig config;
    const auto section = tree.find("vornpilot");
    if (section != tree.end() && section->is_object()) {
        const auto& s = *section;
        auto text = [&](const char* key) -> const base::Json* {
            auto it = s.find(key);
            return it != s.end() && it->is_string() ? &*it : nullptr;
        };
        // A missing or non-boolean entry counts as false, so a switch is on only when the settings
        // hold a literal true.
        auto flag = [&](const char* key) {
            auto it = s.find(key);
            return it != s.end() && it->is_boolean() && it->get<bool>();
        };
        if (const auto* mode = text("auth_mode")) config.auth_mode = mode->get<std::string>();
        if (const auto* domain = text("domain")) config.domain = domain->get<std::string>();
        if (auto it = s.find("poll_interval_s"); it != s.end() && it->is_number()) {
            config.poll_interval_s = it->get<double>();
        }
        config.enabled = flag("enabled");
        config.use_map_position = flag("use_map_position");
    }
    // NaN is tested first because std::max(NaN, 5.0) would hand the NaN back. An interval of 2
    // becomes 5; a missing one keeps the default 10.
    config.poll_interval_s = std::isnan(config.poll_interval_s) ? 5.0 : std::max(config.poll_interval_s, 5.0);
    return config;
}

bool token_mode(const VornpilotConfig& config) { return config.auth_mode == "token"; }

double poll_wait_seconds(double poll_interval_s, std::uint32_t failures) {
    const double base_s = std::isnan(poll_interval_s) ? 5.0 : std::max(poll_interval_s, 5.0);
    // An interval of 5 with 3 failures waits 40 seconds; with 6 it would be 320 and is cut to 300.
    const double wait = std::min(base_s * std::pow(2.0, std::min<std::uint32_t>(failures, 6)), 300.0);
    // 5.2 seconds doubles to 10.4, rises to 11 and halves to 5.5.
    return std::ceil(wait * 2.0) / 2.0;
}

bool wants_translation(const base::Json& tree) {
    const auto language = tree.find("language");
    return !(language != tree.end() && language->is_string() && language->get<std::string>() == "en");
}

}  // namespace thevorn_overlay_lib::vornpilot
