#pragma once
// Process-wide usage counters, one per named feature. Memory only: nothing reads, stores or
// sends them beyond this process.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace thevorn_overlay_lib::telemetry {

enum class FeatureSlot : std::uint8_t {
    FullmapOpen = 0,
    MinimapToggle,
    WaypointAdd,
    WaypointDelete,
    TrailView,
    LayerToggle,
    BasemapChange,
    VornpilotLogin,
    VornpilotGarage,
    DinoTabOpen,
    GuideOpen,
    SettingsOpen,
    HotkeyUsed,
    QuestsOpen,
    CoordResolve,
    DataFetch,
    DonateOpen,
    LanguageSwitch,
};

inline constexpr std::size_t kFeatureSlotCount = 18;

inline constexpr std::array<std::string_view, kFeatureSlotCount> kFeatureNames{
    "fullmap_open",  "minimap_toggle",   "waypoint_add",  "waypoint_delete", "trail_view",
    "layer_toggle",  "basemap_change",   "vornpilot_login", "vornpilot_garage", "dino_tab_open",
    "guide_open",    "settings_open",    "hotkey_used",   "quests_open",     "coord_resolve",
    "data_fetch",    "donate_open",      "language_switch",
};

// The slot of an exact (case-sensitive, untrimmed) feature name.
std::optional<FeatureSlot> feature_slot(std::string_view name);

// Counts one use of the named feature; an unknown name changes nothing and is logged at debug
// level. No allocation, no lock; callable from any thread.
void bump_feature_counter(std::string_view name);

// Current value of one counter (wraps past 2^32 - 1).
std::uint32_t feature_count(FeatureSlot slot);

}  // namespace thevorn_overlay_lib::telemetry
