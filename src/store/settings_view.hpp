#pragma once
// Reading the settings document: typed readers over a tree of any shape (a missing or mistyped
// value gives the setting's default), and the same readers over the live document, each one
// short read under its lock. Nobody else takes the settings lock to read.
#include <chrono>
#include <string>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/map_source.hpp"
#include "overlay_core/position_parser.hpp"
#include "store/settings_state.hpp"

namespace thevorn_overlay_lib::store {

// ---- over a tree ----
// "/map/basemap"; anything unusable gives the community render.
overlay_core::MapSource map_source(const base::Json& tree);
// "/number_format": "us", "eu", anything else automatic.
overlay_core::NumberFormat number_format(const base::Json& tree);
// "/poll/clipboard_ms": any number, fractions dropped, never under 100 ms; otherwise 400 ms.
std::chrono::milliseconds clipboard_poll_interval(const base::Json& tree);
// "/language", "vi" when missing.
std::string interface_language(const base::Json& tree);

// ---- over the live document ----
// A copy of the whole tree.
base::Json settings_snapshot(SettingsState& settings);
// `reader(tree)` under the lock; for the few values read together.
template <class Reader>
auto read_settings(SettingsState& settings, Reader&& reader) {
    return settings.tree.with([&](const base::Json& tree) { return reader(tree); });
}
// The basemap source the user selected.
overlay_core::MapSource current_map_source(SettingsState& settings);
// The calibration of that source.
const overlay_core::MapCalibration& selected_calibration(SettingsState& settings);
overlay_core::NumberFormat number_format(SettingsState& settings);

}  // namespace thevorn_overlay_lib::store
