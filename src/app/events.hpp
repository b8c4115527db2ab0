#pragma once
// The one way the core announces a change to the pages: a checked name, every window and core
// listener, and a warning line instead of an error for the caller. The application's page-events
// sink sends through it.
#include <memory>
#include <string_view>

#include "base/json.hpp"
#include "shell/app.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::events {

// Sends `payload` (null for none) to every window and core listener. Never fails towards the
// caller: an illegal name or a failed delivery becomes "emit {} failed: {}" at Warn; a name
// outside the event table (app/event_table.hpp) is not sent and logged as an error.
void emit_event(shell::App& app, std::string_view name, base::Json payload = nullptr);
// Records whose keys reach the pages in their declared order.
void emit_event(shell::App& app, std::string_view name, const base::OrderedJson& payload);

// Any payload with a JSON form (records with to_json, booleans, texts, lists). A payload that
// cannot be written as JSON is not sent; the warning names the failure.
template <class T>
void emit_event(shell::App& app, std::string_view name, const T& payload) {
    if (auto value = store::payload_json<base::Json>(name, payload)) emit_event(app, name, std::move(*value));
}

// The events that go straight to the bus: same check and fan-out, a failure dropped silently.
void emit_direct(shell::App& app, std::string_view name, base::Json payload = nullptr);

// The page-events sink over the application's bus. It holds the application weakly: an event
// sent after the application is gone (by a replay, clipboard or download thread) is dropped.
class AppPageEvents final : public store::PageEvents {
public:
    explicit AppPageEvents(std::weak_ptr<shell::App> app) : app_(std::move(app)) {}

    void emit(std::string_view name, const base::OrderedJson& payload) override;
    void emit(std::string_view name, const base::Json& payload) override;
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override;
    void emit_json_text(std::string_view name, std::string text) override;
    void count_feature(std::string_view name) override;
    void refresh_tray_menu() override;

private:
    std::weak_ptr<shell::App> app_;
};

// The application's sink, made and managed on first use.
std::shared_ptr<store::PageEvents> page_events(shell::App& app);

}  // namespace thevorn_overlay_lib::events
