#include "app/events.hpp"

#include <mutex>

#include "app/event_table.hpp"
#include "app/tray.hpp"
#include "base/log.hpp"
#include "shell/events.hpp"
#include "telemetry/counters.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::events {

using app::events_logger;

namespace {

// The pages follow the names of the event table; a name outside it would reach no listener the
// page tests know of, so it is not sent at all. An illegal name is left to the bus, which
// refuses it with its own text.
bool in_event_table(std::string_view name) {
    if (is_core_event(name) || !shell::is_valid_event_name(name)) return true;
    events_logger()->error("emit {} failed: not an event of the core's table", name);
    return false;
}

}  // namespace

void emit_event(shell::App& app, std::string_view name, base::Json payload) {
    if (!in_event_table(name)) return;
    if (auto sent = app.emit(name, std::move(payload)); !sent) events_logger()->warn("emit {} failed: {}", name, sent.error());
}

void emit_event(shell::App& app, std::string_view name, const base::OrderedJson& payload) {
    if (!in_event_table(name)) return;
    if (auto sent = app.emit_ordered(name, payload); !sent) events_logger()->warn("emit {} failed: {}", name, sent.error());
}

void emit_direct(shell::App& app, std::string_view name, base::Json payload) {
    if (!in_event_table(name)) return;
    [[maybe_unused]] auto sent = app.emit(name, std::move(payload));
}

void AppPageEvents::emit(std::string_view name, const base::OrderedJson& payload) {
    if (auto app = app_.lock()) emit_event(*app, name, payload);
}

void AppPageEvents::emit(std::string_view name, const base::Json& payload) {
    if (auto app = app_.lock()) emit_event(*app, name, payload);
}

void AppPageEvents::emit_direct(std::string_view name, const base::OrderedJson& payload) {
    if (!in_event_table(name)) return;
    if (auto app = app_.lock()) [[maybe_unused]] auto sent = app->emit_ordered(name, payload);
}

void AppPageEvents::emit_json_text(std::string_view name, std::string text) {
    if (auto app = app_.lock()) {
        if (auto sent = app->emit_json_text(name, std::move(text)); !sent) {
            events_logger()->warn("emit {} failed: {}", name, sent.error());
        }
    }
}

void AppPageEvents::count_feature(std::string_view name) { telemetry::bump_feature_counter(name); }

void AppPageEvents::refresh_tray_menu() {
    // The tray lives on the main thread; the labels are read there from the settings.
    if (auto app = app_.lock()) {
        app->post([weak = app_] {
            if (auto running = weak.lock()) thevorn_overlay_lib::app::refresh_tray_menu(*running);
        });
    }
}

std::shared_ptr<store::PageEvents> page_events(shell::App& app) {
    // One sink per application, whichever thread asks first.
    static std::mutex creating;
    std::lock_guard lock(creating);
    auto sink = app.state<store::PageEvents>();
    if (!sink) {
        sink = std::make_shared<AppPageEvents>(app.weak_from_this());
        app.manage(sink);
    }
    return sink;
}

}  // namespace thevorn_overlay_lib::events
