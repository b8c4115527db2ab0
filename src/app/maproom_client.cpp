/*
 * Builds the process's map-room client on first use and feeds it road positions. maproom_client
 * wires the client to the application through callbacks, so the map source, last position and
 * token are looked up at each call instead of being copied at construction.
 * install_maproom_presence then hangs the same client on the road's presence hook.
 */
#include "app/maproom_client.hpp"

#include <cstdlib>
#include <mutex>

#include "app/community_client.hpp"
#include "app/events.hpp"
#include "base/log.hpp"
#include "maproom/room_connection.hpp"
#include "services/origins.hpp"
#include "state/app_state.hpp"
#include "store/settings_view.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// The room websocket's origin: THEVORN_ROOM_URL when set (a fake on its own port), else the
// platform's own.
std::string room_origin() {
    // The variable switches the override on, and site_origin supplies the origin. If that fails,
    // the error is logged and the community address is used. An empty variable counts as unset.
    const char* override_value = std::getenv("THEVORN_ROOM_URL");
    if (override_value != nullptr && *override_value != '\0') {
        auto origin = services::site_origin(services::Site::Room);
        if (origin) return std::move(*origin);
        base::log::get("thevorn_overlay_lib::maproom")->warn("{}", origin.error());
    }
    return community_base_url();
}

}  // namespace

std::shared_ptr<maproom::MaproomClient> maproom_client(shell::App& app) {
    auto state = app.state<state::AppState>();
    // Returning before the static is filled lets a later call, made once the state exists, still
    // build the client.
    if (!state) return nullptr;
    // One per process: the room record and its connection live until the end.
    static std::mutex mutex;
    static std::shared_ptr<maproom::MaproomClient> client;
    std::lock_guard lock(mutex);
    if (client) return client;
    auto community = community_client();
    maproom::MaproomClientOptions options;
    options.events = events::page_events(app);
    // The static client lives until the process ends; a weak pointer keeps its callbacks from
    // holding the application state alive that long.
    std::weak_ptr<state::AppState> weak_state = state;
    options.map_source = [weak_state] {
        auto live = weak_state.lock();
        return live && live->settings ? store::current_map_source(*live->settings) : overlay_core::MapSource{};
    };
    options.last_position = [weak_state]() -> std::optional<overlay_core::TrackSample> {
        auto live = weak_state.lock();
        if (!live) return std::nullopt;
        return live->tracker.with([](const overlay_core::MoveTracker& tracker) { return tracker.last(); });
    };
    options.load_token = [community] { return community->sign_in().auth().tokens().load_platform_token(); };
    options.token_generation = [community] { return community->sign_in().auth().tokens().generation(); };
    options.connection.origin = community_base_url();
    options.connection.ws_url = maproom::room_url_of_origin(room_origin());
    client = std::make_shared<maproom::MaproomClient>(std::move(options));
    return client;
}

void install_maproom_presence(shell::App& app) {
    auto state = app.state<state::AppState>();
    auto client = maproom_client(app);
    if (!state || !client) return;
    // The hook owns a share of the client and leaves its third number out of the presence update.
    state->road_hooks.set_presence_hook(
        [client](double x, double y, double, std::optional<double> heading) { client->send_presence_update(x, y, heading); });
}

}  // namespace thevorn_overlay_lib::app
