/*
 * Builds the settings document for a run in layers: the defaults, the stored file merged over
 * them, one-time migrations, the hotkeys file shared with the sibling build, and last the renames
 * of old hotkeys. What the migrations or renames changed is written back, so the next load finds
 * it done. Saving puts the hotkeys in the shared file as well as in the whole document. The
 * remaining code reads single values out of a document or out of the game's ini text.
 */
#include "store/settings.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"
#include "store/settings_defaults.hpp"
#include "store/stored_document.hpp"

namespace thevorn_overlay_lib::store {
namespace {

std::filesystem::path env_root(const char* primary) {
    if (const char* value = std::getenv(primary)) {
        return std::filesystem::path(value);
    }
    if (const char* profile = std::getenv("USERPROFILE")) {
        return std::filesystem::path(profile);
    }
    return std::filesystem::path(".");
}

// Every step must be an object holding the next key; the value at the end may be anything.
const base::Json* find_path(const base::Json& root, std::span<const std::string_view> keys) {
    const base::Json* node = &root;
    for (std::string_view key : keys) {
        if (!node->is_object()) {
            return nullptr;
        }
        auto it = node->find(key);
        if (it == node->end()) {
            return nullptr;
        }
        // Points into `root` without a copy, so the result holds only while `root` is alive and
        // unchanged.
        node = &*it;
    }
    return node;
}

// A missing key, a number or a text such as "true" all answer false. load_settings() asks this
// about migration markers, so a damaged marker makes the migration run again.
bool is_true_at(const base::Json& root, std::initializer_list<std::string_view> keys) {
    const base::Json* node = find_path(root, std::span(keys.begin(), keys.size()));
    return node != nullptr && node->is_boolean() && node->get<bool>();
}

// A rename applies only when the stored text equals `old_text` exactly: "Ctrl+Alt+M" for
// toggle_minimap becomes "Ctrl+Shift+M", while "Ctrl+Alt+N" stays.
struct HotkeyRename {
    const char* action;
    const char* old_text;
    const char* new_text;
};

// The new texts match hotkey_defaults(). None equals the old text of its own action, so a second
// pass changes nothing.
constexpr std::array<HotkeyRename, 4> kHotkeyRenames{{
    {"toggle_map_view", "M", ""},
    {"toggle_fullmap", "M", ""},
    {"toggle_minimap", "Ctrl+Alt+M", "Ctrl+Shift+M"},
    {"reload_ui", "Ctrl+Alt+R", "Ctrl+Shift+F5"},
}};

std::optional<base::Json> read_json_quietly(const std::filesystem::path& path) {
    auto text = base::read_file_checked(path);
    if (!text) {
        // The sibling build's hotkeys, out of our reach: never replaced unseen.
        if (text.error().code != std::errc::no_such_file_or_directory) hold_unreadable_document(path);
        return std::nullopt;
    }
    if (!base::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return base::parse_json_lenient(*text);
}

}  // namespace

std::filesystem::path settings_path() { return roaming_data_dir() / "settings.json"; }

std::filesystem::path shared_hotkeys_path() {
    // The sibling build keeps its folder beside ours under the same roaming root.
    return roaming_data_dir().parent_path() / "TheVornOverlay" / "hotkeys.json";
}

std::filesystem::path game_user_settings_path() {
    return env_root("LOCALAPPDATA") / "TheVorn" / "Saved" / "Config" / "WindowsClient" /
           "GameUserSettings.ini";
}

// Recurses where both sides are objects. Over {"a":{"x":1}}, the patch {"a":{"y":2}} gives
// {"a":{"x":1,"y":2}}, and the patch {"a":5} puts 5 in place of the inner object.
void merge_json_into(base::Json& base, const base::Json& patch) {
    if (!base.is_object() || !patch.is_object()) {
        base = patch;
        return;
    }
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        auto existing = base.find(it.key());
        if (existing != base.end()) {
            merge_json_into(*existing, it.value());
        } else {
            base.emplace(it.key(), it.value());
        }
    }
}

base::Json merge_json(const base::Json& base, const base::Json& patch) {
    if (!base.is_object() || !patch.is_object()) {
        return patch;
    }
    base::Json result = base;
    merge_json_into(result, patch);
    return result;
}

void save_shared_hotkeys(const base::Json& hotkeys) {
    if (auto status = write_json_atomic(shared_hotkeys_path(), hotkeys); !status) {
        base::log::get(kSettingsLogTarget)->warn("shared hotkeys save failed: {}", status.error());
    }
}

// The shared file has to be written too: load_settings() prefers it to the hotkeys in
// "settings.json", so a hotkey saved only there would be lost at the next load.
base::Status save_settings_file(const base::Json& tree) {
    if (tree.is_object()) {
        if (auto it = tree.find("hotkeys"); it != tree.end()) {
            save_shared_hotkeys(*it);
        }
    }
    return write_json_atomic(settings_path(), tree);
}

base::Json load_settings() {
    auto logger = base::log::get(kSettingsLogTarget);
    bool changed = false;
    bool hotkeys_changed = false;

    base::Json doc = default_settings();
    if (auto stored = read_stored_document(settings_path(), kSettingsLogTarget)) {
        const base::Json& file = *stored;
        // Valid JSON of another shape is replaced by the defaults below: keep a copy first.
        if (!file.is_object()) {
            move_stored_document_aside(settings_path(), "not a JSON object", kSettingsLogTarget);
        }
        constexpr std::array<std::string_view, 2> kExpandMarker{"minimap",
                                                                "click_to_expand_default_off"};
        // Asked of `file`, not `doc`: the defaults in `doc` already hold the marker. A file that
        // is not an object lacks it too, so the block below sets `changed` and the defaults are
        // written in its place.
        const bool lacks_expand_marker = find_path(file, kExpandMarker) == nullptr;
        if (file.is_object()) {
            merge_json_into(doc, file);

            // The marker is read from `file` for the same reason. Once saved as true it keeps this
            // from running again, so a panel the user turns off later stays off.
            if (!is_true_at(file, {"corvanth", "prime_panel_default_enabled_v1"})) {
                auto it = doc.find("corvanth");
                if (it != doc.end() && it->is_object()) {
                    (*it)["show_quests_panel"] = true;
                    (*it)["prime_panel_default_enabled_v1"] = true;
                    changed = true;
                } else {
                    logger->warn(
                        "Prime panel settings migration failed: corvanth settings are not an "
                        "object");
                }
            }
            if (!is_true_at(file, {"clock", "war_overlay_default_v1"})) {
                auto it = doc.find("clock");
                if (it != doc.end() && it->is_object()) {
                    (*it)["enabled"] = true;
                    (*it)["war_overlay_default_v1"] = true;
                    changed = true;
                } else {
                    logger->warn(
                        "Clan war overlay settings migration failed: settings are not an object");
                }
            }
        }
        // Here the presence of the marker is enough, whatever its value. Only click_to_expand is
        // set, as the marker itself reaches `doc` from the defaults.
        if (lacks_expand_marker) {
            auto it = doc.find("minimap");
            if (it != doc.end() && it->is_object()) {
                (*it)["click_to_expand"] = false;
                changed = true;
            }
        }
    }

    const std::filesystem::path shared_path = shared_hotkeys_path();
    if (auto shared = read_json_quietly(shared_path); shared && shared->is_object()) {
        // Merged over the defaults, not over `doc`, so the hotkeys in "settings.json" no longer
        // count: an action the shared file leaves out gets its default even when "settings.json"
        // has another text.
        doc["hotkeys"] = merge_json(default_settings()["hotkeys"], *shared);
    }

    // Comes after the shared file is taken in, so old texts are renamed whichever file they came
    // from.
    if (auto it = doc.find("hotkeys"); it != doc.end() && it->is_object()) {
        for (const HotkeyRename& rename : kHotkeyRenames) {
            auto key = it->find(rename.action);
            if (key != it->end() && key->is_string() &&
                key->get_ref<const std::string&>() == rename.old_text) {
                *key = rename.new_text;
                hotkeys_changed = true;
            }
        }
    }

    std::error_code ec;
    const bool shared_exists = std::filesystem::is_regular_file(shared_path, ec);
    if (hotkeys_changed || !shared_exists) {
        if (auto it = doc.find("hotkeys"); it != doc.end()) {
            save_shared_hotkeys(*it);
        }
    }

    // Written directly rather than through save_settings_file(), as the hotkeys were dealt with
    // above. If the write fails, this run still uses the migrated document and the next load
    // migrates again.
    if (changed || hotkeys_changed) {
        if (auto status = write_json_atomic(settings_path(), doc); !status) {
            logger->warn("settings migration save failed: {}", status.error());
        }
    }
    return doc;
}

std::string str_at_path(const base::Json& value, std::span<const std::string_view> keys,
                        std::string_view fallback) {
    const base::Json* node = find_path(value, keys);
    if (node != nullptr && node->is_string()) {
        return node->get<std::string>();
    }
    return std::string(fallback);
}

std::string str_at_path(const base::Json& value, std::initializer_list<std::string_view> keys,
                        std::string_view fallback) {
    return str_at_path(value, std::span(keys.begin(), keys.size()), fallback);
}

// The first line with this key decides: a value that does not parse ends the search with none.
// Section headers play no part. "FullscreenMode = +1\r\n" reads as 1.
std::optional<std::int32_t> parse_fullscreen_mode(std::string_view text) {
    std::size_t start = 0;
    // `start` may equal the size after a closing newline; substr() accepts that and gives an empty
    // line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (const auto eq = line.find('='); eq != std::string_view::npos) {
            if (base::trim_unicode(line.substr(0, eq)) == "FullscreenMode") {
                std::string_view number = base::trim_unicode(line.substr(eq + 1));
                // from_chars() takes a leading minus but not a plus, so the plus is removed by
                // hand.
                if (!number.empty() && number.front() == '+') {
                    number.remove_prefix(1);
                    // A second sign after '+' is not a number.
                    if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
                        return std::nullopt;
                    }
                }
                std::int32_t value = 0;
                const char* first = number.data();
                const char* last = number.data() + number.size();
                auto [ptr, ec] = std::from_chars(first, last, value);
                // `ptr` short of `last` means trailing text, as in "1x"; `ec` catches values
                // outside 32 bits, such as 2147483648.
                if (number.empty() || ec != std::errc{} || ptr != last) {
                    return std::nullopt;
                }
                return value;
            }
        }
        // Without this stop, npos + 1 would wrap to 0 and the scan would start over.
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::int32_t> read_game_fullscreen_mode() {
    auto text = base::read_file(game_user_settings_path());
    if (!text || !base::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return parse_fullscreen_mode(*text);
}

}  // namespace thevorn_overlay_lib::store
