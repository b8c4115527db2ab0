#include "app/app_config.hpp"

#include "app/boot_log.hpp"

namespace thevorn_overlay_lib::app {

shell::WindowConfig main_window_config() {
    shell::WindowConfig window;
    window.label = "main";
    window.page = "index.html";
    window.title = kProductTitle;
    window.width = 1200;
    window.height = 800;
    window.min_width = 900;
    window.min_height = 600;
    window.center = false;  // the window manager places it
    return window;
}

shell::Context generated_context(shell::AssetTable assets, const std::filesystem::path& local_data_dir) {
    shell::Context context;
    context.product_name = kProductTitle;
    context.version = kVersion;
    context.identifier = kIdentifier;
    context.description = kDescription;
    context.windows.push_back(main_window_config());
    context.deep_link_schemes = {kDeepLinkScheme};
    context.local_data_dir = local_data_dir;
    // Browser data of every webview sits beside the product folder, named by the identifier.
    context.webview_data_dir = local_data_dir.parent_path() / kIdentifier;
    // Only map imagery and the viewer's files: never the token and cookie files of the folder.
    context.local_file_folders = {"basemap", "cache/skinviewer"};
    context.permissions = &shell::app_permissions();
    context.assets = std::move(assets);
    return context;
}

}  // namespace thevorn_overlay_lib::app
