/*
 * Registers five synchronous commands that call straight through to shared overlay values, the
 * feature counter or the settings reader, keeping no state here.
 */
#include "commands/small_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/overlay_flags.hpp"
#include "store/settings.hpp"
#include "store/settings_state.hpp"
#include "telemetry/telemetry_switch.hpp"

namespace thevorn_overlay_lib::commands {

void register_small_commands(Registry& registry) {
    registry.add<Mode::Sync>("clock_side_left", [] { return clock_side_left(); });
    registry.add<Mode::Sync>("minimap_is_expanded", [] { return minimap_expanded(); });
    // A handler without a return value; the unsigned parameter leaves no way to pass a negative
    // row count on.
    registry.add<Mode::Sync>("set_minimap_voice_rows", keys("rows"),
                             [](std::uint64_t rows) { set_minimap_voice_rows(rows); });
    // The feature is tracked against the settings state, so this command needs that service while
    // its neighbours need none.
    registry.add<Mode::Sync>("track_feature", keys("name"), [](AppHandle<store::SettingsState> app, std::string name) {
        telemetry::track_feature(app.get<store::SettingsState>(), name);
    });
    registry.add<Mode::Sync>("get_fullscreen_mode", [] { return store::read_game_fullscreen_mode(); });
}

}  // namespace thevorn_overlay_lib::commands
