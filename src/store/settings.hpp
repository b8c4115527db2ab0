#pragma once
// Loading the settings document (defaults, stored file, one-time migrations, the hotkeys file
// shared with the sibling build), saving it, the deep merge every change uses, and small
// readers of the document and of the game's own settings file.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::store {

inline constexpr const char* kSettingsLogTarget = "thevorn_overlay_lib::settings";

// "settings.json" in the roaming data folder.
std::filesystem::path settings_path();
// TheVornOverlay/hotkeys.json under the roaming root (the parent of our roaming folder).
std::filesystem::path shared_hotkeys_path();
// LOCALAPPDATA, else USERPROFILE, else "." joined with
// TheVorn/Saved/Config/WindowsClient/GameUserSettings.ini.
std::filesystem::path game_user_settings_path();

// Deep merge of `patch` over `base`: objects merge key by key, anything else in the patch
// replaces the base value (arrays whole, null stays as null). Keys are never removed.
base::Json merge_json(const base::Json& base, const base::Json& patch);
// The same merge, done in place on `base`.
void merge_json_into(base::Json& base, const base::Json& patch);

// The document for this run. Never fails: read problems give defaults, write problems are
// logged. May write "settings.json" (migrations) and the shared hotkeys file.
base::Json load_settings();

// Writes the shared hotkeys file (when the tree has "hotkeys"), then "settings.json".
// Returns the error of the "settings.json" write.
base::Status save_settings_file(const base::Json& tree);

// Writes `hotkeys` to the shared hotkeys file; a failure is logged, not returned.
void save_shared_hotkeys(const base::Json& hotkeys);

// The text found by following `keys` through nested objects, or `fallback`.
std::string str_at_path(const base::Json& value, std::span<const std::string_view> keys,
                        std::string_view fallback);
std::string str_at_path(const base::Json& value, std::initializer_list<std::string_view> keys,
                        std::string_view fallback);

// The value of the first "FullscreenMode" line of an ini text, when it reads as an i32.
std::optional<std::int32_t> parse_fullscreen_mode(std::string_view ini_text);
// The same, read from the game's settings file; none when it cannot be read.
std::optional<std::int32_t> read_game_fullscreen_mode();

}  // namespace thevorn_overlay_lib::store
