/*
 * Keeps a constant, name-sorted table of events with two sender flags each and answers lookups by
 * binary search. The table has static storage, so the span handed out stays valid for the life of
 * the process. The emit functions that check the table ask is_core_event before sending, so a
 * valid name that only pages send is refused there although it is listed.
 */
#include "app/event_table.hpp"

#include <algorithm>
#include <array>

namespace thevorn_overlay_lib::events {
namespace {

// These names make a row readable; the first flag fills from_core and the second from_pages, and a
// swap would still compile.
constexpr bool kCore = true;
constexpr bool kPages = true;

constexpr std::array kEvents = {
    EventEntry{"alert://nearby-creature", false, kPages},
    EventEntry{"alert://voice-disconnected", false, kPages},
    EventEntry{"auth://changed", kCore, false},
    EventEntry{"cdn://progress", kCore, false},
    EventEntry{"clock://side", kCore, false},
    EventEntry{"corvanth://storage", kCore, false},
    EventEntry{"deep-link://new-url", kCore, false},
    EventEntry{"dino://auth-expired", kCore, false},
    EventEntry{"dino://login-failed", kCore, false},
    EventEntry{"dino://login-ok", kCore, false},
    EventEntry{"dino://update", kCore, false},
    // The platform's feed and the minimap's territory notices.
    EventEntry{"feed://events", kCore, kPages},
    EventEntry{"fetch://finished", kCore, false},
    EventEntry{"fetch://progress", kCore, false},
    EventEntry{"friends://ws", kCore, false},
    EventEntry{"fullmap://center", kCore, false},
    EventEntry{"fullmap://show", kCore, false},
    EventEntry{"hotkey://failed", kCore, false},
    EventEntry{"hud://edit", kCore, false},
    EventEntry{"locallines://changed", kCore, false},
    EventEntry{"main://goto-tab", kCore, false},
    EventEntry{"maproom://state", kCore, false},
    EventEntry{"minimap://expanded", kCore, false},
    EventEntry{"minimap://ready", false, kPages},
    EventEntry{"minimap://voice", false, kPages},
    EventEntry{"position://update", kCore, false},
    EventEntry{"settings://changed", kCore, false},
    EventEntry{"trail://changed", kCore, false},
    EventEntry{"voice://ptt", kCore, false},
    EventEntry{"voice://share_denied", kCore, false},
    EventEntry{"voice://state", kCore, false},
    EventEntry{"voice://toggle-mute", kCore, false},
    EventEntry{"waypoints://changed", kCore, false},
};

static_assert(std::ranges::is_sorted(kEvents, {}, &EventEntry::name), "the event table is kept sorted by name");

}  // namespace

std::span<const EventEntry> event_table() { return kEvents; }

bool is_core_event(std::string_view name) {
    // lower_bound may stop at the end or at the next greater name, hence both tests before the
    // flag is read.
    const auto it = std::ranges::lower_bound(kEvents, name, {}, &EventEntry::name);
    return it != kEvents.end() && it->name == name && it->from_core;
}

}  // namespace thevorn_overlay_lib::events
