#pragma once
// What the command bodies reach of the rest of the program. The parts that exist as concrete
// types (the application state, its event outlets, local lines, map data) are held directly;
// the services of the shell's windows and hotkeys, the
// player-tracking client, the community platform, the map rooms and the updater are
// interfaces their modules implement. A command whose service is not supplied answers
// "not-implemented: {name}".
//
// Records come back in their answer form (base::OrderedJson, keys in declared order); untyped
// JSON values as base::Json (keys sorted). An error text is handed to the page unchanged.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/small_commands.hpp"
#include "mapdata/fetch_events.hpp"
#include "mapdata/map_commands.hpp"
#include "state/app_state.hpp"
#include "state/road_outlets.hpp"
#include "store/local_lines.hpp"
#include "store/pixel_points.hpp"
#include "store/store_events.hpp"

namespace thevorn_overlay_lib::commands {

using PointList = std::vector<store::MaproomPointPx>;

// The application shell's windows, hotkeys and opener (its events and the position state are
// reached through `RoadOutlets` and `AppState`).
class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual void banner_set_interactive(bool on) = 0;
    virtual void hud_set_edit(bool on) = 0;
    virtual base::Status minimap_move_to(double left_pct, double top_pct) = 0;
    virtual void open_main_tab(std::string tab) = 0;
    virtual void toggle_map_view() = 0;
    // Flips the expanded state, applies it to the window, announces it; answers the new state.
    virtual bool toggle_minimap_expand() = 0;
    // The game window's client area [left, top, width, height] in screen pixels, or none.
    virtual std::optional<std::array<std::int64_t, 4>> game_client_rect() = 0;
    // Restarts the hotkey thread with the current bindings and waits for its ready report.
    virtual void apply_hotkeys() = 0;
    // Whether a key combination can still be bound (mouse buttons the poller serves: true).
    virtual bool check_hotkey_available(std::string_view spec) = 0;
    // Shows a folder or file in the system's file manager.
    virtual base::Status open_path(const std::string& path) = 0;
};

// The player-tracking service client.
class VornpilotServices {
public:
    virtual ~VornpilotServices() = default;
    // Blocking work, run on the pool.
    virtual base::Result<std::string> cdn_asset(std::string url) = 0;
    virtual base::Result<base::OrderedJson> fetch_garage() = 0;
    virtual base::Result<base::Json> garage_park() = 0;
    virtual base::Result<base::Json> garage_rename(std::string id, std::string name) = 0;
    virtual base::Result<base::Json> garage_restore(std::string id) = 0;
    virtual base::Result<base::Json> garage_sell(std::string id) = 0;
    virtual base::Result<base::OrderedJson> overlay_map() = 0;
    virtual base::Status set_cookie(std::string domain, std::string cookie) = 0;
    virtual base::Status set_token(std::string token) = 0;
    // Quick: open a sign-in window and start a watcher, then return.
    virtual base::Status open_login(std::string domain) = 0;
    virtual base::Status open_token_login() = 0;
    // Main thread.
    virtual void cancel_login() = 0;
    virtual base::Status end_session() = 0;
    virtual void start_poller() = 0;
    virtual base::OrderedJson session_state() = 0;
};

// The community platform client.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    // Main thread (some wait for the network within their time limits).
    virtual base::OrderedJson fetch_auth_state(bool force) = 0;
    virtual base::Result<base::OrderedJson> exchange_login_code(std::string code) = 0;
    virtual base::Status logout() = 0;
    virtual base::OrderedJson signed_out_state() = 0;
    virtual base::OrderedJson platform_snapshot() = 0;
    virtual base::OrderedJson feed_history() = 0;
    virtual void feed_send_test() = 0;
    // Blocking work, run on the pool.
    virtual base::Result<base::OrderedJson> corv_chat(std::string message, std::optional<std::string> page_context) = 0;
    virtual base::Result<base::Json> features() = 0;
    virtual base::Result<base::Json> garage() = 0;
    virtual base::Result<base::Json> garage_action(std::string action, std::optional<std::string> id) = 0;
    virtual base::Result<base::Json> graveyard(bool history) = 0;
    virtual base::Result<base::Json> graveyard_action(std::string action, std::string grave_id) = 0;
    virtual base::Result<base::OrderedJson> refresh_live() = 0;
    virtual base::Result<base::OrderedJson> refresh_storage(bool force) = 0;
    virtual base::Result<base::Json> storage_action(std::string action, std::string slot,
                                                    std::optional<std::string> mode) = 0;
    virtual base::Result<base::Json> friends_api(std::string method, std::string path,
                                                 std::optional<base::Json> body) = 0;
    virtual base::Result<base::Json> pergaminos_catalog() = 0;
    virtual base::Result<base::Json> pergaminos_page(std::string cat, std::optional<std::string> section,
                                                     std::optional<std::string> entry,
                                                     std::optional<std::string> locale) = 0;
};

// The map rooms.
class MaproomServices {
public:
    virtual ~MaproomServices() = default;
    virtual void ensure_thread() = 0;
    virtual base::OrderedJson state() = 0;
    // Queues one JSON text for the room connection; never fails.
    virtual void outbox_push(std::string text) = 0;
    virtual base::Result<base::OrderedJson> create() = 0;
    virtual base::Result<base::OrderedJson> join(std::string room) = 0;
    virtual void leave() = 0;
    virtual base::Status add_mark(std::optional<std::string> label) = 0;
    virtual base::Status add_mark_px(double px, double py, std::optional<std::string> label) = 0;
    virtual base::Status add_note_px(double px, double py, std::string text) = 0;
    virtual base::Status add_line_px(PointList points) = 0;
    virtual base::Status remove_overlay(std::string kind, std::string id) = 0;
    virtual base::Status clear_overlays(std::string kind) = 0;
    virtual base::Status set_color(std::string color) = 0;
    virtual base::Status set_allow_profiles(bool allow) = 0;
    virtual base::Status set_profile_loaded(std::string profile_id, bool loaded) = 0;
    virtual base::Status send_json(std::string payload) = 0;
    virtual base::Status friends_presence() = 0;
    // [px, py] of a room world point in the selected basemap (non-finite as null).
    virtual base::OrderedJson world_to_px(double lat, double lon) = 0;
    virtual base::Status voice_set_presence(bool active, std::optional<std::string> range) = 0;
    virtual base::Status voice_set_range(std::string range) = 0;
    virtual base::Status voice_set_share(std::string field, bool enabled) = 0;
};

// Crash reports and self-update.
class UpdateServices {
public:
    virtual ~UpdateServices() = default;
    // Hands the report to the sender when telemetry is on; never fails.
    virtual void submit_crash(std::string message, std::string stack) = 0;
    // UpdateStatus; failures travel in its `error` field. Blocks up to 12 s.
    virtual base::OrderedJson check_for_update() = 0;
    // Blocking; on success it ends the process and does not return.
    virtual base::Status install_update() = 0;
};

// Everything the bodies reach.
struct Services {
    // The managed application state; without it a `state` parameter cannot be read.
    std::shared_ptr<state::AppState> state;
    // The application handle's side of the waypoint, trail and sign-in bodies: events to every
    // window and feature counts.
    std::shared_ptr<state::RoadOutlets> outlets;
    // The same handle as the settings and local-line stores need it.
    std::shared_ptr<store::StoreEvents> store_events;
    store::LocalLineStore* local_lines = &store::local_line_list();
    // Where map-data downloads report their progress.
    mapdata::FetchContext fetch;
    // Scheme and host of the community platform, no trailing slash.
    std::string platform_base_url{kDefaultPlatformBaseUrl};

    std::shared_ptr<ShellServices> shell;
    std::shared_ptr<VornpilotServices> vornpilot;
    std::shared_ptr<PlatformServices> platform;
    std::shared_ptr<MaproomServices> maproom;
    std::shared_ptr<UpdateServices> updates;
};

}  // namespace thevorn_overlay_lib::commands
