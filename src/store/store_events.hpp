#pragma once
// What the stores need from the desktop shell: announcing changes to the pages and rebuilding
// the tray menu. The shell binds it; tests record the calls.
#include <string_view>

#include "base/json.hpp"

namespace thevorn_overlay_lib::store {

class StoreEvents {
public:
    virtual ~StoreEvents() = default;
    // Sends a named event to every window; `payload` null means an event without payload.
    // Must only post (never block), since callers may be on any thread.
    virtual void emit(std::string_view event, const base::Json* payload) = 0;
    // Hands a rebuild of the tray menu's labels to the main thread without waiting for it.
    virtual void refresh_tray_menu() = 0;
};

}  // namespace thevorn_overlay_lib::store
