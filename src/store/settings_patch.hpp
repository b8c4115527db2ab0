#pragma once
// Changes of the settings document after start-up.
#include <functional>
#include <memory>
#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/settings_state.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::store {

// The answer to a change after which "settings.json" would be larger than a stored document may
// be: the change is refused when it arrives rather than every setting set aside at the next start.
inline constexpr const char* kSettingsTooLargeError = "too-large";

// The whole tree as one change left it: the copy the writer saves, shared, never changed.
using SettingsSnapshot = std::shared_ptr<const base::Json>;

// Counts the features the patch touches, keeps stored minimap placements in step, merges the
// patch under the settings lock, queues the save, rebuilds the tray menu on a language change,
// emits "settings://changed" with the whole tree and returns that tree (the writer's copy). A patch that is not a
// JSON object is refused: merged at the root it would replace the whole document. A patch
// after which the stored document would pass kStoredDocumentMaxBytes is refused with
// kSettingsTooLargeError; a refused patch changes and counts nothing.
base::Result<SettingsSnapshot> apply_settings_patch(SettingsState& state, PageEvents& events, base::Json patch);

// Same as apply_settings_patch, with the patch computed from the current tree while the lock is
// held: a change another thread makes between a read and its patch is never lost. `compute`
// answers none to change nothing (no count, save or event); it must not take other locks.
base::Result<SettingsSnapshot> apply_settings_update(SettingsState& state, PageEvents& events,
                                                     const std::function<std::optional<base::Json>(const base::Json&)>& compute);

// Sets `anchored` and/or `sizePx` in every object entry of "/minimap/profiles" of `settings`
// according to the minimap keys of `patch`.
void sync_minimap_profiles(base::Json& settings, const base::Json& patch);

// Copies the current tree and sends it to the writer (in the order the copies are taken).
void queue_settings_save(SettingsState& state);

// Merges `patch` under the lock and queues the save, without counters, tray step or event
// (the start-up basemap pin). Like a refused patch, does nothing past the size cap.
void merge_settings_quietly(SettingsState& state, const base::Json& patch);


}  // namespace thevorn_overlay_lib::store
