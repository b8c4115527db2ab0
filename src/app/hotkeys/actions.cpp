/*
 * Turns an action name into its effect. Settings actions compute a small patch from the current
 * settings tree and hand it to the store together with the page-events sink; the others call a
 * window callback, send an event or save a waypoint. A name that matches no branch is still logged
 * and counted, but does nothing more.
 */
#include "app/hotkeys/actions.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/log.hpp"
#include "store/settings.hpp"
#include "store/settings_patch.hpp"
#include "store/waypoints.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// The pointer leads into the tree itself, so it may be used only while that tree lives unchanged.
// A missing section, one that is not an object and a missing key all give null.
const base::Json* at(const base::Json& tree, std::string_view section, std::string_view key) {
    auto s = tree.find(section);
    if (s == tree.end() || !s->is_object()) return nullptr;
    auto k = s->find(key);
    return k == s->end() ? nullptr : &*k;
}

double number_or(const base::Json& tree, std::string_view section, std::string_view key, double fallback) {
    const base::Json* value = at(tree, section, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

// A flipped boolean; a missing value or one of another type gives false.
bool flipped(const base::Json& tree, std::string_view section, std::string_view key) {
    const base::Json* value = at(tree, section, key);
    return value && value->is_boolean() ? !value->get<bool>() : false;
}

// The patch is computed from the tree the store passes in, not from an earlier copy, so repeated
// steps build on each other. Callers are not told whether it was applied.
void update(HotkeyActionTarget& target, const std::function<base::Json(const base::Json&)>& compute) {
    [[maybe_unused]] auto applied = store::apply_settings_update(
        *target.state->settings, *target.events,
        [&](const base::Json& tree) -> std::optional<base::Json> { return compute(tree); });
}

void toggle_quests(HotkeyActionTarget& target) {
    update(target, [](const base::Json& tree) {
        const bool value = flipped(tree, "corvanth", "show_quests_panel");
        // Read from "corvanth" alone but written to both sections, so they agree afterwards: with
        // true there and false in "vornpilot", both become false.
        return base::Json{{"vornpilot", {{"show_quests_panel", value}}}, {"corvanth", {{"show_quests_panel", value}}}};
    });
}

void mark_here(HotkeyActionTarget& target) {
    std::optional<overlay_core::TrackSample> last;
    {
        // The tracker, settings and waypoint locks are each released before the next is taken, so
        // this function holds no two of them together.
        auto tracker = target.state->tracker.lock();
        last = tracker->last();
    }
    if (!last) return;
    std::string language;
    {
        auto tree = target.state->settings->tree.lock();
        language = store::str_at_path(*tree, {"language"}, "es");
    }
    auto waypoint = store::Waypoint::create(language == "en" ? "My position" : "Mi posición", last->x, last->y, last->z);
    {
        auto list = target.state->waypoints.lock();
        list->push_back(std::move(waypoint));
        // Saving under the list lock keeps others from appending in between, so on a refusal
        // pop_back removes exactly the waypoint just added and the list is as before.
        if (auto saved = target.state->save_waypoints(*list); !saved) {
            list->pop_back();
            base::log::get("thevorn_overlay_lib::hotkeys")->warn("mark here refused: {}", saved.error());
            return;
        }
    }
    // Reached only after a successful save, with the list lock already released.
    target.events->emit("waypoints://changed", base::OrderedJson());
}

}  // namespace

void step_minimap_radius(HotkeyActionTarget& target, double factor) {
    update(target, [factor](const base::Json& tree) {
        const double radius = number_or(tree, "minimap", "radius_m", 600.0);
        // Scaled, clamped, then rounded to a whole number: 600 zooms in to 444 and out to 810, and
        // 2500 zooms out to 3000, not 3375. Because of the rounding, in and out again need not
        // return to the start: 444 * 1.35 gives 599.
        const double next = std::round(std::min(kMaxRadius, std::max(kMinRadius, radius * factor)));
        return base::Json{{"minimap", {{"radius_m", next}}}};
    });
}

void step_minimap_opacity(HotkeyActionTarget& target, double step) {
    update(target, [step](const base::Json& tree) {
        const double opacity = number_or(tree, "minimap", "opacity", 0.85);
        // Rounding to hundredths keeps binary fractions from piling up over many steps. The clamp
        // comes first: 0.95 + 0.1 becomes 1.0, and 0.3 - 0.1 becomes 0.25.
        const double hundredths = std::round(std::min(1.0, std::max(0.25, opacity + step)) * 100.0);
        return base::Json{{"minimap", {{"opacity", hundredths / 100.0}}}};
    });
}

void toggle_minimap_flag(HotkeyActionTarget& target, const std::string& key) {
    update(target, [&key](const base::Json& tree) {
        // If the flag is missing, the first press writes false and the second true.
        return base::Json{{"minimap", {{key, flipped(tree, "minimap", key)}}}};
    });
}

void run_hotkey_action(HotkeyActionTarget& target, const std::string& action) {
    hotkeys_logger()->info("hotkey: {}", action);
    target.events->count_feature("hotkey_used");
    if (action == "zoom_in") {
        // Zooming in shrinks the radius, so it uses the inverse factor.
        step_minimap_radius(target, 1.0 / kZoomFactor);
    } else if (action == "zoom_out") {
        step_minimap_radius(target, kZoomFactor);
    } else if (action == "opacity_up") {
        step_minimap_opacity(target, kOpacityStep);
    } else if (action == "opacity_down") {
        step_minimap_opacity(target, -kOpacityStep);
    } else if (action == "toggle_minimap") {
        toggle_minimap_flag(target, "visible");
    } else if (action == "toggle_click_through") {
        toggle_minimap_flag(target, "click_through");
    } else if (action == "toggle_minimap_expand") {
        // The window callbacks may be unset, and calling an empty std::function would throw.
        if (target.toggle_minimap_expand) target.toggle_minimap_expand();
    } else if (action == "open_fullmap") {
        if (target.toggle_map_view) target.toggle_map_view(false);
    } else if (action == "toggle_fullmap" || action == "toggle_map_view") {
        if (target.toggle_map_view) target.toggle_map_view(true);
    } else if (action == "center_fullmap") {
        target.events->emit("fullmap://center", base::OrderedJson());
    } else if (action == "toggle_quests") {
        toggle_quests(target);
    } else if (action == "mark_here") {
        mark_here(target);
    } else if (action == "reload_ui") {
        if (target.reload_pages) target.reload_pages();
        hotkeys_logger()->info("UI reloaded by hotkey");
    } else if (action == "toggle_voice_mute") {
        target.events->emit("voice://toggle-mute", base::OrderedJson());
    }
}

}  // namespace thevorn_overlay_lib::app
