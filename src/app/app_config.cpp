#include "app/app_config.hpp"

#include "app/boot_log.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "services/origins.hpp"

namespace thevorn_overlay_lib::app {
namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A compass rose on a teal disc with a gold rim; north in red. Drawn in half-pixel units from
// the centre so the shape is symmetric on the even-sized grid.
constexpr Rgba icon_pixel(int x, int y) {
    const int u = 2 * x + 1 - kIconSize;
    const int v = 2 * y + 1 - kIconSize;
    const int au = u < 0 ? -u : u;
    const int av = v < 0 ? -v : v;
    const int r2 = u * u + v * v;
    if (r2 > 46 * 46) return {0, 0, 0, 0};
    if (r2 > 40 * 40) return {200, 162, 74, 255};
    if (r2 <= 4 * 4) return {29, 59, 58, 255};
    const bool vertical_arm = au * 4 + av <= 36;
    const bool horizontal_arm = av * 4 + au <= 36;
    if (vertical_arm && v < 0 && !horizontal_arm) return {217, 88, 59, 255};
    if (vertical_arm || horizontal_arm || au + av <= 10) return {239, 227, 191, 255};
    return {29, 59, 58, 255};
}

constexpr IconPixels draw_icon() {
    IconPixels pixels{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const Rgba p = icon_pixel(x, y);
            const auto at = static_cast<std::size_t>((y * kIconSize + x) * 4);
            pixels[at] = p.r;
            pixels[at + 1] = p.g;
            pixels[at + 2] = p.b;
            pixels[at + 3] = p.a;
        }
    }
    return pixels;
}

constexpr IconPixels kIcon = draw_icon();
static_assert(kIcon.size() == 9216);

}  // namespace

const IconPixels& default_icon_pixels() { return kIcon; }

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

std::map<std::string, std::string> page_origins() {
    std::map<std::string, std::string> origins;
    const std::pair<const char*, services::Site> wanted[] = {{"community", services::Site::Community},
                                                             {"tracking", services::Site::Tracking}};
    for (const auto& [key, site] : wanted) {
        if (auto origin = services::site_origin(site)) {
            origins[key] = *origin;
        } else {
            base::log::get("thevorn_overlay_lib")->warn("pages keep their own {} origin: {}", key, origin.error());
        }
    }
    return origins;
}

std::string page_start_script(const std::map<std::string, std::string>& origins) {
    base::Json values = base::Json::object();
    for (const auto& [key, origin] : origins) values[key] = origin;
    // JSON is a JavaScript literal; the global cannot be replaced by page code afterwards.
    return "Object.defineProperty(globalThis," + base::Json(kOriginsGlobal).dump() +
           ",{value:Object.freeze(" + base::to_compact_json(values) + "),writable:false,configurable:false});";
}

shell::Context generated_context(shell::AssetTable assets, const std::filesystem::path& local_data_dir) {
    shell::Context context;
    context.product_name = kProductTitle;
    context.version = kVersion;
    context.identifier = kIdentifier;
    context.package_name = kPackageName;
    context.description = kDescription;
    context.windows.push_back(main_window_config());
    context.deep_link_schemes = {kDeepLinkScheme};
    context.local_data_dir = local_data_dir;
    // Browser data of every webview sits beside the product folder, named by the identifier.
    context.webview_data_dir = local_data_dir.parent_path() / kIdentifier;
    // Only map imagery and the viewer's files: never the token and cookie files of the folder.
    context.local_file_folders = {"basemap", "cache/skinviewer"};
    context.pages.scheme = kPageScheme;
    context.pages.message_handler = kBridgeHandler;
    context.pages.event_function = kEventFunction;
    context.pages.frame_key_global = kFrameKeyGlobal;
    // The windows of the capability are the ones whose pages get the bridge.
    for (auto label : app_permissions().windows) context.pages.windows.emplace_back(label);
    context.pages.start_script = page_start_script(page_origins());
    context.permissions = app_permissions();
    context.default_window_icon = {kIconSize, kIconSize, kIcon};
    context.assets = std::move(assets);
    return context;
}

}  // namespace thevorn_overlay_lib::app
