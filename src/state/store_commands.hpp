#pragma once
// The commands over the stores the application state holds: the settings document and the
// local lines.
namespace thevorn_overlay_lib::commands {
class Registry;
}

namespace thevorn_overlay_lib::state {

// get_settings, patch_settings, local_line_add, local_lines_clear, local_lines_px.
void register_store_commands(commands::Registry& registry);

}  // namespace thevorn_overlay_lib::state
