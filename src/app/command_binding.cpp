#include "app/command_binding.hpp"

#include <memory>
#include <mutex>

#include "app/events.hpp"
#include "app/position_pipeline.hpp"
#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "commands/shell_binding.hpp"
#include "mapdata/fetch_events.hpp"
#include "state/app_state.hpp"
#include "store/store_events.hpp"

namespace thevorn_overlay_lib::app {

namespace {

// The stores announce through the bus; the handle is weak so a late save after quit is dropped.
class BusStoreEvents final : public store::StoreEvents {
public:
    explicit BusStoreEvents(std::weak_ptr<shell::App> app) : app_(std::move(app)) {}
    void emit(std::string_view event, const base::Json* payload) override {
        if (auto app = app_.lock()) events::emit_event(*app, event, payload ? *payload : base::Json());
    }
    void refresh_tray_menu() override {
        // The tray rebuilds its labels from the settings when it exists.
        base::log::get("thevorn_overlay_lib::tray")->debug("tray menu refresh requested");
    }

private:
    std::weak_ptr<shell::App> app_;
};

// Download progress goes straight to the bus; a failed send is dropped.
class BusFetchEvents final : public mapdata::FetchEvents {
public:
    explicit BusFetchEvents(std::weak_ptr<shell::App> app) : app_(std::move(app)) {}
    void progress(const mapdata::FetchProgress& payload) override {
        if (auto app = app_.lock()) [[maybe_unused]] auto sent = app->emit_ordered(mapdata::kProgressEvent, payload.to_json());
    }
    void finished(const mapdata::FetchFinished& payload) override {
        if (auto app = app_.lock()) [[maybe_unused]] auto sent = app->emit_ordered(mapdata::kFinishedEvent, payload.to_json());
    }

private:
    std::weak_ptr<shell::App> app_;
};

commands::Services services_of(shell::App& app) {
    commands::Services services;
    services.state = app.state<state::AppState>();
    services.outlets = road_outlets(app);
    std::weak_ptr<shell::App> weak = app.shared_from_this();
    services.store_events = std::make_shared<BusStoreEvents>(weak);
    services.fetch.events = std::make_shared<BusFetchEvents>(weak);
    return services;
}

}  // namespace

shell::CommandHandler app_command_handler() {
    // Calls arrive on the main thread; the dispatcher is made once, at the first of them.
    auto handler = std::make_shared<shell::CommandHandler>();
    auto once = std::make_shared<std::once_flag>();
    return [handler, once](shell::App& app, const shell::Invocation& invocation,
                           const shell::Responder& responder) {
        std::call_once(*once, [&] {
            *handler = commands::shell_command_handler(
                std::make_shared<commands::CommandDispatcher>(services_of(app)));
        });
        return (*handler)(app, invocation, responder);
    };
}

}  // namespace thevorn_overlay_lib::app
