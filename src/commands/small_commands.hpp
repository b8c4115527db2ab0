#pragma once
// The commands whose whole body is a value the overlay windows share, a feature count or a
// look at the game's settings file.
#include "commands/registry.hpp"

namespace thevorn_overlay_lib::commands {

// clock_side_left, minimap_is_expanded, set_minimap_voice_rows, track_feature,
// get_fullscreen_mode.
void register_small_commands(Registry& registry);

}  // namespace thevorn_overlay_lib::commands
