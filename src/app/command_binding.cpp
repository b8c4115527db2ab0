/*
 * Joins the modules' command declarations to the services of a running application and exposes the
 * result as one shell handler. The registry is built once per process and shared read-only, while
 * a service table is made for a given application. The first call through app_command_handler
 * combines the two into a dispatcher, and later calls reuse it. Services are therefore looked up
 * at that first call, so whatever they depend on must be managed by then.
 */
#include "app/command_binding.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/community_client.hpp"
#include "app/events.hpp"
#include "app/hotkey_binding.hpp"
#include "app/maproom_client.hpp"
#include "app/overlay_host.hpp"
#include "app/overlay_services.hpp"
#include "app/platform_features.hpp"
#include "app/tracking_binding.hpp"
#include "app/update_binding.hpp"
#include "app/voice_host.hpp"
#include "app/window_commands.hpp"
#include "base/log.hpp"
#include "commands/community_commands.hpp"
#include "commands/maproom_commands.hpp"
#include "commands/small_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/vornpilot_commands.hpp"
#include "mapdata/fetch_events.hpp"
#include "mapdata/map_commands.hpp"
#include "state/app_state.hpp"
#include "state/position_commands.hpp"
#include "state/store_commands.hpp"
#include "store/local_lines.hpp"

namespace thevorn_overlay_lib::app {

std::shared_ptr<const commands::Registry> command_registry() {
    // The function-local static makes the build thread-safe and single. Registration needs a
    // mutable registry; after finish has accepted it, callers get only a const view.
    static const std::shared_ptr<const commands::Registry> registry = [] {
        auto all = std::make_shared<commands::Registry>();
        commands::register_small_commands(*all);
        commands::register_community_commands(*all);
        commands::register_maproom_commands(*all);
        commands::register_update_commands(*all);
        commands::register_vornpilot_commands(*all);
        state::register_position_commands(*all);
        state::register_store_commands(*all);
        mapdata::register_map_commands(*all);
        register_window_commands(*all);
        register_voice_host_commands(*all);
        if (auto checked = all->finish(); !checked) {
            // A declaration fault of the program itself: nothing could be served sensibly.
            base::log::get("thevorn_overlay_lib::commands")->critical("command table: {}", checked.error());
            std::abort();
        }
        return std::shared_ptr<const commands::Registry>(std::move(all));
    }();
    return registry;
}

// Builds a new table per call, with its own FetchContext and PoisRenderCache, so two tables do not
// share those. Services fetched under an `if` are left out when their source is absent, and the
// table is not updated when one appears later.
commands::ServiceTable app_services(shell::App& app) {
    commands::ServiceTable services;
    auto state = app.state<state::AppState>();
    auto sink = events::page_events(app);
    services.put<state::AppState>(state);
    // The settings hang off the application state, so a missing state must be tested before it is
    // dereferenced.
    services.put<store::SettingsState>(state ? state->settings : nullptr);
    services.put<store::PageEvents>(sink);
    // The process-wide list, never freed.
    services.put<store::LocalLineStore>(std::shared_ptr<store::LocalLineStore>(std::shared_ptr<void>(), &store::local_line_list()));
    // Downloads report through the same sink that is registered as PageEvents.
    auto fetch = std::make_shared<mapdata::FetchContext>();
    fetch->events = sink;
    services.put<mapdata::FetchContext>(fetch);
    services.put<mapdata::PoisRenderCache>(std::make_shared<mapdata::PoisRenderCache>());
    auto community = community_client();
    services.put<commands::CommunityServices>(community);
    services.put<commands::CommunityOrigin>(std::make_shared<commands::CommunityOrigin>(community->origin()));
    if (auto live = platform_live(app)) services.put<commands::CommunityFeatures>(std::make_shared<PlatformFeatures>(live));
    // Tracking commands need both the client and the sign-in windows, so the two are wrapped into
    // one service, and only when a client exists.
    if (auto tracking = tracking_client(app)) {
        services.put<commands::VornpilotServices>(
            std::make_shared<TrackingServices>(std::move(tracking), sign_in_windows(app)));
    }
    if (auto content = tracking_content(app)) services.put<commands::VornpilotContentServices>(std::move(content));
    services.put<commands::UpdateServices>(update_services(app));
    // The overlay windows exist once setup made their host.
    if (auto host = overlay_host(app)) services.put<ShellServices>(std::make_shared<OverlayShellServices>(host));
    // Holds the application weakly, so this service does not by itself extend the application's
    // life.
    services.put<HotkeyServices>(std::make_shared<AppHotkeyServices>(app.weak_from_this()));
    services.put<commands::MaproomServices>(maproom_client(app));
    services.put<VoiceHostServices>(voice_host(app));
    return services;
}

// The shell::App argument goes unused because the dispatcher's services were bound to an
// application when its table was built. Command, arguments and window are copied from the
// invocation into a call of its own, which is then moved into the dispatcher, and the dispatcher's
// result goes back to the shell unchanged.
shell::CommandHandler shell_command_handler(std::shared_ptr<commands::CommandDispatcher> dispatcher) {
    return [dispatcher = std::move(dispatcher)](shell::App&, const shell::Invocation& invocation,
                                                const shell::Responder& responder) {
        commands::CommandCall call;
        call.command = invocation.command;
        call.payload = invocation.args;
        call.window = invocation.window;
        return dispatcher->invoke_handler(std::move(call), responder);
    };
}

shell::CommandHandler app_command_handler() {
    // Calls arrive on the main thread; the dispatcher is made once, at the first of them.
    auto handler = std::make_shared<shell::CommandHandler>();
    // std::once_flag can be neither copied nor moved, while a handler stored in a std::function
    // must be copyable. Sharing the flag and the handler slot by pointer solves this and makes all
    // copies of the handler use the same dispatcher.
    auto once = std::make_shared<std::once_flag>();
    return [handler, once](shell::App& app, const shell::Invocation& invocation, const shell::Responder& responder) {
        // If building the dispatcher throws, the flag stays unset and the next call tries again.
        // After a successful build, call_once returns at once and the stored handler is used.
        std::call_once(*once, [&] {
            *handler = shell_command_handler(
                std::make_shared<commands::CommandDispatcher>(command_registry(), app_services(app)));
        });
        return (*handler)(app, invocation, responder);
    };
}

}  // namespace thevorn_overlay_lib::app
