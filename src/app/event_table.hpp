#pragma once
// Every event name on the application's bus, with who sends it: the core (to the pages and its
// own listeners) or the pages (to each other and to the core). The core sends no other name
// (`events::emit_event` refuses one), and the page contract lists these for the page tests.
#include <span>
#include <string_view>

namespace thevorn_overlay_lib::events {

struct EventEntry {
    std::string_view name;
    bool from_core = false;   // the core sends it
    bool from_pages = false;  // a page sends it to the other windows
};

// Sorted by name.
std::span<const EventEntry> event_table();
// Whether the core may send `name`.
bool is_core_event(std::string_view name);

}  // namespace thevorn_overlay_lib::events
