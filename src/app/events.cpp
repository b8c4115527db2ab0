#include "app/events.hpp"

#include "base/log.hpp"

namespace thevorn_overlay_lib::events {

void emit_event(shell::App& app, std::string_view name, base::Json payload) {
    if (auto sent = app.emit(name, std::move(payload)); !sent) {
        base::log::get("thevorn_overlay_lib::events")->warn("emit {} failed: {}", name, sent.error());
    }
}

void emit_event(shell::App& app, std::string_view name, const base::OrderedJson& payload) {
    if (auto sent = app.emit_ordered(name, payload); !sent) {
        base::log::get("thevorn_overlay_lib::events")->warn("emit {} failed: {}", name, sent.error());
    }
}

void emit_direct(shell::App& app, std::string_view name, base::Json payload) {
    [[maybe_unused]] auto sent = app.emit(name, std::move(payload));
}

}  // namespace thevorn_overlay_lib::events
