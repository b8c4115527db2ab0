/*
 * Computes window rectangles in two steps: overlay_settings_from turns the loosely typed settings
 * tree into an OverlaySettings with defaults filled in, and the placement functions combine such
 * values with the game's rectangle to give physical pixels. The minimap and the bars multiply
 * logical sizes by the display scale, while the clock and HUD panels scale with the game's height
 * instead. A stored position for the exact game resolution goes before the configured corner and
 * size, but an expanded minimap ignores both.
 */
#include "app/minimap_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "commands/overlay_flags.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// The result points into tree and is good only while tree lives unchanged. A section that is not
// an object counts as missing, but a JSON null under key is returned as a value, so callers must
// test the type.
const base::Json* member(const base::Json& tree, const char* section, const char* key) {
    if (!tree.is_object()) return nullptr;
    auto it = tree.find(section);
    if (it == tree.end() || !it->is_object()) return nullptr;
    auto value = it->find(key);
    return value == it->end() ? nullptr : &*value;
}

bool flag(const base::Json& tree, const char* section, const char* key, bool fallback) {
    const base::Json* value = member(tree, section, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

double number(const base::Json& tree, const char* section, const char* key, double fallback) {
    const base::Json* value = member(tree, section, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

// Toward zero; negative values give 0 and values past the range the largest one.
std::uint64_t milliseconds(const base::Json& tree, const char* section, const char* key, std::uint64_t fallback) {
    const base::Json* value = member(tree, section, key);
    if (!value || !value->is_number()) return fallback;
    // Unsigned values come first so that one above the signed 64-bit maximum is not read as int64.
    // Further down, -5 gives 0 and 1500.9 gives 1500.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) return static_cast<std::uint64_t>(std::max<std::int64_t>(value->get<std::int64_t>(), 0));
    const double v = value->get<double>();
    if (std::isnan(v) || v <= 0) return 0;
    // As a double this literal is 2^64, and casting that or more to uint64 is undefined, so the
    // cast below sees only smaller values.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

Corner corner_of(const base::Json& tree) {
    const base::Json* value = member(tree, "minimap", "corner");
    if (!value || !value->is_string()) return Corner::TopLeft;
    const auto& text = value->get_ref<const std::string&>();
    if (text == "top-right") return Corner::TopRight;
    if (text == "bottom-left") return Corner::BottomLeft;
    if (text == "bottom-right") return Corner::BottomRight;
    return Corner::TopLeft;
}

// The platform's panel on the community server, or the tracking service's, each when enabled.
bool panel_shown(const base::Json& tree, bool on_server, const char* key) {
    // Only an explicit false in dino_enabled turns the platform side off; a missing or non-boolean
    // value leaves it on. The tracking side needs vornpilot.enabled to be true. Away from the
    // server, with that set and key missing, the panel is still shown.
    const base::Json* dino_enabled = member(tree, "corvanth", "dino_enabled");
    const bool platform_side =
        on_server && !(dino_enabled && dino_enabled->is_boolean() && !dino_enabled->get<bool>()) &&
        flag(tree, "corvanth", key, true);
    const bool tracking_side = flag(tree, "vornpilot", "enabled", false) && flag(tree, "vornpilot", key, true);
    return platform_side || tracking_side;
}

}  // namespace

OverlaySettings overlay_settings_from(const base::Json& tree, const OverlaySharedValues& shared) {
    OverlaySettings s;
    // Copied whatever its JSON type is; minimap_placement_for turns down anything but an object.
    if (const base::Json* profiles = member(tree, "minimap", "profiles")) s.profiles = *profiles;
    s.size_px = number(tree, "minimap", "size_px", 260);
    s.margin_px = number(tree, "minimap", "margin_px", 16);
    s.game_rect_ms = milliseconds(tree, "poll", "game_rect_ms", 1000);
    s.topmost_ms = milliseconds(tree, "poll", "topmost_ms", 2000);
    s.corner = corner_of(tree);
    s.visible = flag(tree, "minimap", "visible", true);
    s.expanded = shared.expanded;
    // Either click_to_expand or the expanded state switches pass-through off, even when
    // click_through is true, so that the minimap receives the clicks.
    s.pass_through = flag(tree, "minimap", "click_through", true) && !flag(tree, "minimap", "click_to_expand", false) &&
                     !shared.expanded;
    s.show_tabbar = flag(tree, "minimap", "show_tabbar", true);
    s.feed_enabled = flag(tree, "feed", "enabled", true);
    s.hud_enabled = flag(tree, "hud", "enabled", true);
    s.clock_enabled = flag(tree, "clock", "enabled", false);
    if (panel_shown(tree, shared.on_corvanth_server, "show_overlay_panel")) {
        s.panel_px = shared.dino_panel_has_stamina ? 124 : 108;
    }
    // A negative count adds no height, while zero still adds 18 + 8 = 26. Three pending quests
    // give 3 * 14 + 26 = 68.
    if (panel_shown(tree, shared.on_corvanth_server, "show_quests_panel") && shared.pending_quests >= 0) {
        s.quests_px = static_cast<double>(shared.pending_quests) * 14 + 18 + 8;
    }
    // Two rows give 2 * 22 + 4 = 48; with no rows the extra 4 is left out too.
    if (shared.voice_rows > 0) s.voice_px = static_cast<double>(shared.voice_rows) * 22 + 4;
    return s;
}

OverlaySharedValues current_overlay_values(bool on_corvanth_server) {
    // The braces fill OverlaySharedValues by position, so this order must stay that of its fields.
    return {on_corvanth_server, commands::minimap_expanded(), commands::minimap_voice_rows(),
            commands::pending_quest_kind_count(), commands::dino_panel_has_stamina()};
}

std::optional<MinimapPlacement> minimap_placement_for(const base::Json& profiles, const std::optional<ClientRect>& game) {
    if (!game || !profiles.is_object()) return std::nullopt;
    // The match is exact: a game window one pixel lower than the stored resolution finds no
    // profile.
    const std::string key = std::to_string(game->width) + "x" + std::to_string(game->height);
    auto it = profiles.find(key);
    if (it == profiles.end() || !it->is_object()) return std::nullopt;
    const base::Json& entry = *it;
    auto read = [&entry](const char* name) -> std::optional<double> {
        auto value = entry.find(name);
        if (value == entry.end() || !value->is_number()) return std::nullopt;
        return value->get<double>();
    };
    // Despite their names, leftPct and topPct are fractions from 0 to 1. One missing or
    // out-of-range field drops the whole entry, so a stored size is not combined with a default
    // position.
    const auto left = read("leftPct");
    const auto top = read("topPct");
    const auto size = read("sizePx");
    if (!left || !top || !size) return std::nullopt;
    // Written as positive tests so a NaN fails them.
    if (!(*left >= 0 && *left <= 1 && *top >= 0 && *top <= 1 && *size >= 180 && *size <= 600)) return std::nullopt;
    MinimapPlacement placement{*left, *top, *size, false};
    if (auto anchored = entry.find("anchored"); anchored != entry.end() && anchored->is_boolean()) {
        placement.anchored = anchored->get<bool>();
    }
    return placement;
}

std::int32_t nearest(double v) {
    if (std::isnan(v)) return 0;
    const double rounded = std::round(v);
    // The bounds are tested before the cast because converting an out-of-range double to int32 is
    // undefined.
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

// Takes no account of settings.expanded; minimap_placement works out the expanded side itself.
double minimap_side(const OverlaySettings& settings, const std::optional<ClientRect>& game) {
    const auto placement = minimap_placement_for(settings.profiles, game);
    return placement ? placement->size_px : settings.size_px;
}

bool clock_goes_left(const OverlaySettings& settings, const std::optional<ClientRect>& game) {
    const auto placement = minimap_placement_for(settings.profiles, game);
    // At 0.5 the minimap is centred in the free width, so from there rightwards the clock goes
    // left. An anchored or missing profile is judged by the corner.
    if (placement && !placement->anchored) return placement->left_pct >= 0.5;
    return settings.corner == Corner::TopRight || settings.corner == Corner::BottomRight;
}

WindowPlacement minimap_placement(const ClientRect& game, const OverlaySettings& settings, double scale) {
    const double d = scale;
    const auto stored = minimap_placement_for(settings.profiles, game);
    double side = settings.size_px;
    if (settings.expanded) {
        // The division brings physical pixels to logical ones. A 1920x1080 game at scale 1.25 is
        // 864 logical pixels high, so the side is 0.78 * 864 = 673.92, or 842 physical pixels.
        side = 0.78 * std::min(game.width / d, game.height / d);
    } else if (stored) {
        side = stored->size_px;
    }
    // The extra panels count towards the height, so centring and the bottom corners leave room for
    // them.
    const double logical_height = settings.panel_px + side + settings.voice_px + settings.quests_px;
    WindowPlacement p;
    p.logical_width = side;
    p.logical_height = logical_height;
    p.width = nearest(d * side);
    p.height = nearest(d * logical_height);
    // Widened to 64 bits so the subtraction cannot overflow. The result is negative when the
    // window is larger than the game.
    const std::int64_t free_w = std::int64_t{game.width} - p.width;
    const std::int64_t free_h = std::int64_t{game.height} - p.height;
    if (settings.expanded) {
        p.x = static_cast<std::int32_t>(game.x + free_w / 2);
        p.y = static_cast<std::int32_t>(game.y + free_h / 2);
    } else if (stored && !stored->anchored) {
        // The fraction applies to the free space, not to the game's width: with 1920 pixels and a
        // window of 300, left_pct 0.5 gives 1620 * 0.5 = 810, and 1 puts the window flush with the
        // right edge.
        p.x = game.x + nearest(static_cast<double>(free_w) * stored->left_pct);
        p.y = game.y + nearest(static_cast<double>(free_h) * stored->top_pct);
    } else {
        const std::int32_t m = nearest(d * settings.margin_px);
        const bool right = settings.corner == Corner::TopRight || settings.corner == Corner::BottomRight;
        const bool bottom = settings.corner == Corner::BottomLeft || settings.corner == Corner::BottomRight;
        // At scale 1.5 a side of 260 is 390 pixels and a margin of 16 is 24, so in a game 1920
        // wide the right corners start at 1920 - 390 - 24 = 1506 from its left edge.
        p.x = static_cast<std::int32_t>(right ? game.x + free_w - m : game.x + m);
        p.y = static_cast<std::int32_t>(bottom ? game.y + free_h - m : game.y + m);
    }
    return p;
}

WindowPlacement panel_placement(const ClientRect& game, Panel panel, bool left) {
    // The factor is held between 0.5 and 3. A game 1080 high gives about 1.502, which makes the
    // clock 601x451 physical pixels while its logical size stays 400x300.
    const double s = std::min(3.0, std::max(0.5, game.height / 719.0));
    WindowPlacement p;
    p.logical_width = panel == Panel::Clock ? 400 : 300;
    p.logical_height = panel == Panel::Clock ? 300 : 240;
    p.width = nearest(p.logical_width * s);
    p.height = nearest(p.logical_height * s);
    if (panel == Panel::Clock) {
        p.x = left ? game.x : game.x + game.width - p.width;
        p.y = game.y;
    } else {
        // left has no effect on the HUD.
        p.x = game.x + game.width - p.width;
        p.y = game.y + game.height - p.height;
    }
    return p;
}

WindowPlacement bar_placement(const ClientRect& game, double width, double height, double top_offset, double scale) {
    WindowPlacement p;
    p.logical_width = width;
    p.logical_height = height;
    p.width = nearest(scale * width);
    p.height = nearest(scale * height);
    // A bar wider than the game gets a negative offset and sticks out on both sides. At scale 1.5
    // a width of 400 is 600 pixels, which starts 660 into a game 1920 wide.
    p.x = static_cast<std::int32_t>(game.x + (std::int64_t{game.width} - p.width) / 2);
    p.y = game.y + nearest(top_offset * scale);
    return p;
}

}  // namespace thevorn_overlay_lib::app
