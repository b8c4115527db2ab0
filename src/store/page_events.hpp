#pragma once
// The one way the core tells the pages about a change: named events to every window, the
// feature counts that go with user actions, and the tray's labels. The application binds it to
// its event bus (holding the application weakly, so a late sender after the end is dropped);
// tests record the calls. Every method only posts and may be called from any thread.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/log.hpp"

namespace thevorn_overlay_lib::store {

class PageEvents {
public:
    virtual ~PageEvents() = default;
    // To every window and core listener; null is an event without payload. A failure (an illegal
    // name, a failed delivery) becomes one warning "emit {} failed: {}", never an error here.
    virtual void emit(std::string_view name, const base::OrderedJson& payload) = 0;
    // Untyped JSON values (the settings tree): keys in sorted order.
    virtual void emit(std::string_view name, const base::Json& payload) = 0;
    // The events that go straight to the bus: same check and fan-out, a failure dropped silently.
    virtual void emit_direct(std::string_view name, const base::OrderedJson& payload) = 0;
    // To every window, a payload already written as compact JSON text (a record too large to
    // build as a tree for every event). By default it is read back and emitted as a record.
    virtual void emit_json_text(std::string_view name, std::string text) {
        auto value = base::OrderedJson::parse(text, nullptr, false);
        if (value.is_discarded()) {
            base::log::get("thevorn_overlay_lib::events")->warn("emit {} failed: {}", name, "payload is not JSON");
            return;
        }
        emit(name, value);
    }
    // One use of a named feature (an unknown name counts nothing).
    virtual void count_feature(std::string_view name) = 0;
    // Rebuilds the tray menu's labels on the main thread without waiting for it.
    virtual void refresh_tray_menu() = 0;
};

// The JSON form of an event's payload; none when it cannot be written, after the event's
// warning ("emit {} failed: {}") names the failure. Nothing is then sent, not even null.
template <class JsonType, class T>
std::optional<JsonType> payload_json(std::string_view name, const T& payload) {
    try {
        return JsonType(payload);
    } catch (const std::exception& error) {
        base::log::get("thevorn_overlay_lib::events")->warn("emit {} failed: {}", name, error.what());
        return std::nullopt;
    }
}

// Any payload with a JSON form (booleans, texts, lists, records with a JSON conversion).
template <class T>
void emit_value(PageEvents& events, std::string_view name, const T& payload) {
    if (auto value = payload_json<base::OrderedJson>(name, payload)) events.emit(name, *value);
}

}  // namespace thevorn_overlay_lib::store
