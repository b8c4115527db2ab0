#include "app/app_config.hpp"

#include <array>

// The permission authority the program is built with: one capability over the six windows and
// the voice host's page, resolved against the framework's plugin manifests into allowed command
// keys and the opener's URL scope.
namespace thevorn_overlay_lib::app {
namespace {

// "voice" is the voice host's page (a helper program's, not a webview of ours).
constexpr std::array<std::string_view, 7> kWindows{"banner", "clock", "hud", "main", "minimap",
                                                  "tabbar", "voice"};

// The resolved capability: every key with one rule; open_url has a second rule with scope 1.
constexpr std::array<shell::CommandRule, 103> kAllowed{{
    // app
    {"plugin:app|bundle_type"},
    {"plugin:app|identifier"},
    {"plugin:app|name"},
    {"plugin:app|register_listener"},
    {"plugin:app|remove_listener"},
    {"plugin:app|supports_multiple_windows"},
    {"plugin:app|version"},
    {"plugin:app|framework_version"},
    // dialog
    {"plugin:dialog|message"},
    {"plugin:dialog|open"},
    {"plugin:dialog|save"},
    // event
    {"plugin:event|emit"},
    {"plugin:event|emit_to"},
    {"plugin:event|listen"},
    {"plugin:event|unlisten"},
    // image
    {"plugin:image|from_bytes"},
    {"plugin:image|from_path"},
    {"plugin:image|new"},
    {"plugin:image|rgba"},
    {"plugin:image|size"},
    // log
    {"plugin:log|log"},
    // menu
    {"plugin:menu|append"},
    {"plugin:menu|create_default"},
    {"plugin:menu|get"},
    {"plugin:menu|insert"},
    {"plugin:menu|is_checked"},
    {"plugin:menu|is_enabled"},
    {"plugin:menu|items"},
    {"plugin:menu|new"},
    {"plugin:menu|popup"},
    {"plugin:menu|prepend"},
    {"plugin:menu|remove"},
    {"plugin:menu|remove_at"},
    {"plugin:menu|set_accelerator"},
    {"plugin:menu|set_as_app_menu"},
    {"plugin:menu|set_as_help_menu_for_nsapp"},
    {"plugin:menu|set_as_window_menu"},
    {"plugin:menu|set_as_windows_menu_for_nsapp"},
    {"plugin:menu|set_checked"},
    {"plugin:menu|set_enabled"},
    {"plugin:menu|set_icon"},
    {"plugin:menu|set_text"},
    {"plugin:menu|text"},
    // opener
    {"plugin:opener|open_url"},
    {"plugin:opener|open_url", 1},
    {"plugin:opener|reveal_item_in_dir"},
    // path
    {"plugin:path|basename"},
    {"plugin:path|dirname"},
    {"plugin:path|extname"},
    {"plugin:path|is_absolute"},
    {"plugin:path|join"},
    {"plugin:path|normalize"},
    {"plugin:path|resolve"},
    {"plugin:path|resolve_directory"},
    // process
    {"plugin:process|restart"},
    // resources
    {"plugin:resources|close"},
    // tray
    {"plugin:tray|get_by_id"},
    {"plugin:tray|new"},
    {"plugin:tray|remove_by_id"},
    {"plugin:tray|set_icon"},
    {"plugin:tray|set_icon_as_template"},
    {"plugin:tray|set_icon_with_as_template"},
    {"plugin:tray|set_menu"},
    {"plugin:tray|set_show_menu_on_left_click"},
    {"plugin:tray|set_temp_dir_path"},
    {"plugin:tray|set_title"},
    {"plugin:tray|set_tooltip"},
    {"plugin:tray|set_visible"},
    // webview
    {"plugin:webview|get_all_webviews"},
    {"plugin:webview|internal_toggle_devtools"},
    {"plugin:webview|webview_position"},
    {"plugin:webview|webview_size"},
    // window
    {"plugin:window|activity_name"},
    {"plugin:window|available_monitors"},
    {"plugin:window|current_monitor"},
    {"plugin:window|cursor_position"},
    {"plugin:window|get_all_windows"},
    {"plugin:window|hide"},
    {"plugin:window|inner_position"},
    {"plugin:window|inner_size"},
    {"plugin:window|internal_toggle_maximize"},
    {"plugin:window|is_always_on_top"},
    {"plugin:window|is_closable"},
    {"plugin:window|is_decorated"},
    {"plugin:window|is_enabled"},
    {"plugin:window|is_focused"},
    {"plugin:window|is_fullscreen"},
    {"plugin:window|is_maximizable"},
    {"plugin:window|is_maximized"},
    {"plugin:window|is_minimizable"},
    {"plugin:window|is_minimized"},
    {"plugin:window|is_resizable"},
    {"plugin:window|is_visible"},
    {"plugin:window|monitor_from_point"},
    {"plugin:window|outer_position"},
    {"plugin:window|outer_size"},
    {"plugin:window|primary_monitor"},
    {"plugin:window|scale_factor"},
    {"plugin:window|scene_identifier"},
    {"plugin:window|set_focus"},
    {"plugin:window|show"},
    {"plugin:window|theme"},
    {"plugin:window|title"},
}};

// The opener's global scope; the scoped allow-list of open_url only names https sites and so
// never narrows it.
constexpr std::array<std::string_view, 4> kOpenerAllow{"mailto:*", "tel:*", "http://*",
                                                       "https://*"};

const shell::PermissionTable kTable{kWindows, kAllowed, {}, kOpenerAllow, {}};

}  // namespace

const shell::PermissionTable& app_permissions() { return kTable; }

}  // namespace thevorn_overlay_lib::app
