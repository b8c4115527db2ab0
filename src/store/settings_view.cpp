/*
 * Single values are picked out of a settings tree whose shape is not relied on, with a fallback
 * for each one. The overloads for the live state run the same tree readers inside read_settings,
 * so the lock is held for one read. Two calls in a row may see different trees; values that must
 * agree belong in one read_settings call.
 */
#include "store/settings_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "store/settings.hpp"

namespace thevorn_overlay_lib::store {
namespace {

constexpr std::int64_t kMinClipboardPauseMs = 100;
constexpr std::int64_t kDefaultClipboardPauseMs = 400;
// A sleep of decades is the same as none at all; the cap keeps the nanosecond count in range.
constexpr double kMaxClipboardPauseMs = 1e12;

}  // namespace

overlay_core::MapSource map_source(const base::Json& tree) {
    return overlay_core::MapSource::from_key(str_at_path(tree, {"map", "basemap"}, "kestrow"));
}

overlay_core::NumberFormat number_format(const base::Json& tree) {
    if (!tree.is_object()) return overlay_core::NumberFormat::Auto;
    const auto format = tree.find("number_format");
    if (format == tree.end() || !format->is_string()) return overlay_core::NumberFormat::Auto;
    return overlay_core::number_format_from_setting(format->get<std::string>());
}

std::chrono::milliseconds clipboard_poll_interval(const base::Json& tree) {
    std::int64_t pause_ms = kDefaultClipboardPauseMs;
    if (tree.is_object()) {
        if (const auto poll = tree.find("poll"); poll != tree.end() && poll->is_object()) {
            if (const auto ms = poll->find("clipboard_ms"); ms != poll->end() && ms->is_number()) {
                const double value = ms->get<double>();
                // NaN is tested by itself because comparisons with it are false and converting it
                // to an integer is undefined. With the floor below, -5 gives 100 ms, 250.9 gives
                // 250 ms and 1e300 gives the cap.
                pause_ms = std::isnan(value) || value <= 0
                               ? 0
                               : static_cast<std::int64_t>(std::min(value, kMaxClipboardPauseMs));
            }
        }
    }
    return std::chrono::milliseconds(std::max(pause_ms, kMinClipboardPauseMs));
}

std::string interface_language(const base::Json& tree) { return str_at_path(tree, {"language"}, "vi"); }

base::Json settings_snapshot(SettingsState& settings) {
    // The lambda returns by value, so the copy is made while the lock is still held.
    return read_settings(settings, [](const base::Json& tree) { return tree; });
}

overlay_core::MapSource current_map_source(SettingsState& settings) {
    return read_settings(settings, [](const base::Json& tree) { return map_source(tree); });
}

const overlay_core::MapCalibration& selected_calibration(SettingsState& settings) {
    // Only the source is read under the lock; the calibration is looked up after it is released.
    return overlay_core::calibration_for_source(current_map_source(settings));
}

overlay_core::NumberFormat number_format(SettingsState& settings) {
    return read_settings(settings, [](const base::Json& tree) { return number_format(tree); });
}

}  // namespace thevorn_overlay_lib::store
