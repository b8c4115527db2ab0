#pragma once
// The application module's log targets, one function each, shared by the files that log there.
#include "base/log.hpp"

namespace thevorn_overlay_lib::app {

inline auto app_logger() { return base::log::get("thevorn_overlay_lib"); }
inline auto minimap_logger() { return base::log::get("thevorn_overlay_lib::minimap"); }
inline auto hotkeys_logger() { return base::log::get("thevorn_overlay_lib::hotkeys"); }
inline auto webview_mem_logger() { return base::log::get("thevorn_overlay_lib::webview_mem"); }
inline auto tray_logger() { return base::log::get("thevorn_overlay_lib::tray"); }
inline auto replay_logger() { return base::log::get("thevorn_overlay_lib::replay"); }
inline auto events_logger() { return base::log::get("thevorn_overlay_lib::events"); }

}  // namespace thevorn_overlay_lib::app
