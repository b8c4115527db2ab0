#pragma once
// The application's fixed start-up record: identity, the main window, the permissions, the
// deep-link scheme, how its pages reach the core, the window icon and the embedded pages.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr const char* kIdentifier = "com.thevornzandri.map-overlay";
inline constexpr const char* kVersion = "0.2.114";
inline constexpr const char* kDescription = "Map overlay for The Vorn: Ostrel (Gateway)";
inline constexpr const char* kPackageName = "thevorn-overlay";
inline constexpr const char* kDeepLinkScheme = "thevornzandri-map";
inline constexpr const char* kLogFileName = "thevorn-overlay.log";

// Names the pages' own code uses (web/src/lib/bridge.js and site.js).
inline constexpr const char* kPageScheme = "thevorn";
inline constexpr const char* kBridgeHandler = "thevorn";
inline constexpr const char* kEventFunction = "__thevornDeliver";
inline constexpr const char* kOriginsGlobal = "__thevornOrigins";
inline constexpr const char* kFrameKeyGlobal = "__thevornBridgeKey";

inline constexpr int kIconSize = 48;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

shell::WindowConfig main_window_config();

// The capability of the six windows and the voice host's page, resolved: allowed plugin commands
// and the opener's scope.
const shell::PermissionTable& app_permissions();

// The default window icon: an emblem drawn at compile time, RGBA rows top to bottom.
const IconPixels& default_icon_pixels();

// The origins the pages need (key as the pages read it -> origin in force): the community
// platform and the tracking service. An override the core refuses is left out, with a warning.
std::map<std::string, std::string> page_origins();

// The script that hands `origins` to the pages before any of their code runs.
std::string page_start_script(const std::map<std::string, std::string>& origins);

// Builds the context around the given pages; `local_data_dir` is the product's local folder.
shell::Context generated_context(shell::AssetTable assets, const std::filesystem::path& local_data_dir);

}  // namespace thevorn_overlay_lib::app
