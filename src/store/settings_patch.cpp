#include "store/settings_patch.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "store/settings.hpp"
#include "store/stored_document.hpp"
#include "store/settings_view.hpp"

namespace thevorn_overlay_lib::store {
namespace {

constexpr double kMinProfileSize = 180.0;
constexpr double kMaxProfileSize = 600.0;

bool has_path(const base::Json& root, std::string_view section, std::string_view key) {
    auto it = root.find(section);
    return it != root.end() && it->is_object() && it->contains(key);
}

void count_features(PageEvents& events, const base::Json& patch) {
    if (has_path(patch, "minimap", "visible")) {
        events.count_feature("minimap_toggle");
    }
    if (patch.contains("language")) {
        events.count_feature("language_switch");
    }
    if (has_path(patch, "trail", "enabled") || has_path(patch, "minimap", "show_trail")) {
        events.count_feature("trail_view");
    }
    if (has_path(patch, "vornpilot", "show_quests_panel")) {
        events.count_feature("quests_open");
    }
    if (auto layers = patch.find("layers"); layers != patch.end() && layers->is_object()) {
        for (std::size_t i = 0; i < layers->size(); ++i) {
            events.count_feature("layer_toggle");
        }
    }
}

// Sends while the settings lock is held, so copies reach the writer in the order they were
// taken; the channel's own lock is a short leaf and sending never blocks.
void send_copy_locked(SettingsState& state, const base::Json& tree) { (void)state.tx->send(tree); }

// Most that the profile sync adds to one stored placement ("anchored" and "sizePx" lines).
constexpr std::size_t kProfileGrowthBytes = 96;

// An upper bound of what merging `patch` adds to the stored text of `tree`: the patch's own
// text (its keys nest as they do in the tree), plus the placements the profile sync touches.
std::size_t merge_growth_bound(const base::Json& tree, const base::Json& patch, std::size_t patch_bytes) {
    std::size_t growth = patch_bytes;
    auto minimap = patch.find("minimap");
    auto doc_minimap = tree.find("minimap");
    if (minimap != patch.end() && minimap->is_object() && doc_minimap != tree.end() && doc_minimap->is_object()) {
        if (auto profiles = doc_minimap->find("profiles"); profiles != doc_minimap->end() && profiles->is_object()) {
            growth += profiles->size() * kProfileGrowthBytes;
        }
    }
    return growth;
}

// Under the settings lock: the profile sync and the merge, unless the stored document would then
// be larger than a stored file may be (the next start would set every setting aside). The
// common case only adds to the kept bound; near the cap the merge is tried on a copy and
// measured.
bool merge_within_cap(SettingsState& state, base::Json& tree, const base::Json& patch, std::size_t patch_bytes) {
    const std::size_t growth = merge_growth_bound(tree, patch, patch_bytes);
    if (state.stored_bytes_bound + growth <= kStoredDocumentMaxBytes) {
        sync_minimap_profiles(tree, patch);
        merge_json_into(tree, patch);
        state.stored_bytes_bound += growth;
        return true;
    }
    base::Json trial = tree;
    sync_minimap_profiles(trial, patch);
    merge_json_into(trial, patch);
    const std::size_t size = base::to_pretty_json(trial).size();
    if (size > kStoredDocumentMaxBytes) {
        return false;
    }
    tree = std::move(trial);
    state.stored_bytes_bound = size;
    return true;
}

// One copy of the changed tree per change, taken and sent under the lock like the one above: the
// writer keeps it, and the event's text and the caller's answer are made from it. The copy it
// takes the place of comes back in `superseded`, to be let go after the event: freeing a whole
// tree just before writing its text would make the allocator sort every block freed.
SettingsSnapshot send_snapshot_locked(SettingsState& state, const base::Json& tree, SettingsSnapshot& superseded) {
    auto snapshot = std::make_shared<const base::Json>(tree);
    (void)state.tx->send(snapshot, &superseded);
    return snapshot;
}

// Room for the text beyond the last one's length: what a patch usually adds.
constexpr std::size_t kEventTextSlack = 256;

// The whole tree to the pages, written once as text.
void emit_settings_changed(SettingsState& state, PageEvents& events, const base::Json& tree) {
    const std::size_t expected = state.event_text_bytes.load(std::memory_order_relaxed) + kEventTextSlack;
    std::string text = base::to_compact_json(tree, expected);
    state.event_text_bytes.store(text.size(), std::memory_order_relaxed);
    events.emit_json_text("settings://changed", std::move(text));
}

}  // namespace

void sync_minimap_profiles(base::Json& settings, const base::Json& patch) {
    auto minimap = patch.find("minimap");
    if (minimap == patch.end() || !minimap->is_object()) {
        return;
    }
    const bool anchor = minimap->contains("corner") || minimap->contains("margin_px");
    std::optional<double> size;
    if (auto it = minimap->find("size_px"); it != minimap->end() && it->is_number()) {
        const double value = it->get<double>();
        if (value >= kMinProfileSize && value <= kMaxProfileSize) {
            size = value;
        }
    }
    if (!anchor && !size) {
        return;
    }
    auto doc_minimap = settings.find("minimap");
    if (doc_minimap == settings.end() || !doc_minimap->is_object()) {
        return;
    }
    auto profiles = doc_minimap->find("profiles");
    if (profiles == doc_minimap->end() || !profiles->is_object()) {
        return;
    }
    for (auto& entry : *profiles) {
        if (!entry.is_object()) {
            continue;
        }
        if (anchor) {
            entry["anchored"] = true;
        }
        if (size) {
            entry["sizePx"] = *size;
        }
    }
}

base::Result<SettingsSnapshot> apply_settings_patch(SettingsState& state, PageEvents& events, base::Json patch) {
    if (!patch.is_object()) {
        return base::fail("settings patch must be a JSON object");
    }
    const std::size_t patch_bytes = base::to_pretty_json(patch).size();
    if (patch_bytes > kStoredDocumentMaxBytes) {
        return base::fail(kSettingsTooLargeError);
    }

    std::string old_language;
    SettingsSnapshot snapshot;
    SettingsSnapshot superseded;
    {
        auto tree = state.tree.lock();
        old_language = interface_language(*tree);
        if (!merge_within_cap(state, *tree, patch, patch_bytes)) {
            return base::fail(kSettingsTooLargeError);
        }
        snapshot = send_snapshot_locked(state, *tree, superseded);
    }
    count_features(events, patch);

    if (interface_language(*snapshot) != old_language) {
        events.refresh_tray_menu();
    }
    emit_settings_changed(state, events, *snapshot);
    return snapshot;
}

base::Result<SettingsSnapshot> apply_settings_update(SettingsState& state, PageEvents& events,
                                                     const std::function<std::optional<base::Json>(const base::Json&)>& compute) {
    std::optional<base::Json> patch;
    std::string old_language;
    SettingsSnapshot snapshot;
    SettingsSnapshot superseded;
    {
        auto tree = state.tree.lock();
        patch = compute(*tree);
        if (!patch) return std::make_shared<const base::Json>(*tree);
        if (!patch->is_object()) return base::fail("settings patch must be a JSON object");
        old_language = interface_language(*tree);
        if (!merge_within_cap(state, *tree, *patch, base::to_pretty_json(*patch).size())) {
            return base::fail(kSettingsTooLargeError);
        }
        snapshot = send_snapshot_locked(state, *tree, superseded);
    }
    // Counted after the merge: the patch is only known under the lock.
    count_features(events, *patch);
    if (interface_language(*snapshot) != old_language) {
        events.refresh_tray_menu();
    }
    emit_settings_changed(state, events, *snapshot);
    return snapshot;
}

void queue_settings_save(SettingsState& state) {
    auto tree = state.tree.lock();
    send_copy_locked(state, *tree);
}

void merge_settings_quietly(SettingsState& state, const base::Json& patch) {
    const std::size_t patch_bytes = base::to_pretty_json(patch).size();
    auto tree = state.tree.lock();
    // Without the profile sync; its share of the bound only makes the bound larger.
    if (state.stored_bytes_bound + patch_bytes > kStoredDocumentMaxBytes) {
        state.stored_bytes_bound = base::to_pretty_json(*tree).size();
        if (state.stored_bytes_bound + patch_bytes > kStoredDocumentMaxBytes) return;
    }
    merge_json_into(*tree, patch);
    state.stored_bytes_bound += patch_bytes;
    send_copy_locked(state, *tree);
}

}  // namespace thevorn_overlay_lib::store
