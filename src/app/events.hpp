#pragma once
// The one way the core announces a change to the pages: a checked name, every window and core
// listener, and a warning line instead of an error for the caller.
#include <string_view>

#include "base/json.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::events {

// Sends `payload` (null for none) to every window and core listener. Never fails towards the
// caller: an illegal name or a failed delivery becomes "emit {} failed: {}" at Warn.
void emit_event(shell::App& app, std::string_view name, base::Json payload = nullptr);
// Records whose keys reach the pages in their declared order.
void emit_event(shell::App& app, std::string_view name, const base::OrderedJson& payload);

// Any payload with a JSON form (records with to_json, booleans, texts, lists).
template <class T>
void emit_event(shell::App& app, std::string_view name, const T& payload) {
    base::Json value;
    try {
        value = payload;
    } catch (const std::exception&) {
        value = nullptr;
    }
    emit_event(app, name, std::move(value));
}

// The events that go straight to the bus: same check and fan-out, a failure dropped silently.
void emit_direct(shell::App& app, std::string_view name, base::Json payload = nullptr);

}  // namespace thevorn_overlay_lib::events
