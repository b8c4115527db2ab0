#pragma once
// The application's fixed start-up record: identity, the main window, the permissions, the
// deep-link scheme and the embedded pages.
#include <filesystem>

#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr const char* kIdentifier = "com.thevornzandri.map-overlay";
inline constexpr const char* kVersion = "0.2.114";
inline constexpr const char* kDescription = "Map overlay for The Vorn: Ostrel (Gateway)";
inline constexpr const char* kDeepLinkScheme = "thevornzandri-map";

shell::WindowConfig main_window_config();

// Builds the context around the given pages; `local_data_dir` is the product's local folder.
shell::Context generated_context(shell::AssetTable assets, const std::filesystem::path& local_data_dir);

}  // namespace thevorn_overlay_lib::app
