#pragma once
// Where the overlay windows go over the game: the settings snapshot they are placed from, the
// stored minimap position per game resolution, and the placements themselves, as pure functions
// of the game's client rectangle, the settings and the display scale.
#include <cstdint>
#include <optional>

#include "app/game_window.hpp"
#include "base/json.hpp"

namespace thevorn_overlay_lib::app {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// The settings and shared values that drive the overlay windows, taken afresh on every tick.
struct OverlaySettings {
    base::Json profiles = base::Json::object();
    double size_px = 260;
    double margin_px = 16;
    std::uint64_t game_rect_ms = 1000;
    std::uint64_t topmost_ms = 2000;
    double panel_px = 0;
    double quests_px = 0;
    double voice_px = 0;
    Corner corner = Corner::TopLeft;
    bool visible = true;
    bool pass_through = true;
    bool expanded = false;
    bool show_tabbar = true;
    bool feed_enabled = true;
    bool hud_enabled = true;
    bool clock_enabled = false;

    bool operator==(const OverlaySettings&) const = default;
};

// The process-wide values the snapshot reads besides the settings.
struct OverlaySharedValues {
    bool on_corvanth_server = false;
    bool expanded = false;
    std::uint64_t voice_rows = 0;
    std::int64_t pending_quests = -1;
    bool dino_panel_has_stamina = false;
};

// The snapshot from a settings tree; missing values and values of another JSON type take their
// defaults.
OverlaySettings overlay_settings_from(const base::Json& tree, const OverlaySharedValues& shared);
// The shared values as they are now (the membership test is the caller's).
OverlaySharedValues current_overlay_values(bool on_corvanth_server);

// A stored minimap position for one game resolution ("1920x1080" in `minimap.profiles`).
struct MinimapPlacement {
    double left_pct = 0;
    double top_pct = 0;
    double size_px = 0;
    bool anchored = false;
};

std::optional<MinimapPlacement> minimap_placement_for(const base::Json& profiles, const std::optional<ClientRect>& game);

// v to the nearest integer, halves away from zero, held within the 32-bit range.
std::int32_t nearest(double v);

// A window's place in physical pixels, with the logical size it is given.
struct WindowPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double logical_width = 0;
    double logical_height = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// The minimap over the game at display scale `scale`: expanded and centred, at a stored
// position, or in its corner.
WindowPlacement minimap_placement(const ClientRect& game, const OverlaySettings& settings, double scale);
// The minimap's side in logical pixels before placement: the stored size or `size_px`.
double minimap_side(const OverlaySettings& settings, const std::optional<ClientRect>& game);
// Whether the war panel goes to the game's left edge: away from the minimap.
bool clock_goes_left(const OverlaySettings& settings, const std::optional<ClientRect>& game);

enum class Panel { Clock, Hud };
// The war panel at the top edge (left or right) and the HUD at the bottom-right corner, scaled
// with the game's height.
WindowPlacement panel_placement(const ClientRect& game, Panel panel, bool left);
// A bar (banner, tab bar) centred over the game, `top_offset` logical pixels below its top.
WindowPlacement bar_placement(const ClientRect& game, double width, double height, double top_offset, double scale);

}  // namespace thevorn_overlay_lib::app
