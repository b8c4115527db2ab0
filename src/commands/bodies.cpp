// Each command's body as the dispatcher calls it: the decoded arguments in parameter order in,
// the answer in its page form out. Bodies of other modules are reached through `Services`.
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "commands/dispatch.hpp"
#include "commands/overlay_flags.hpp"
#include "app/position_pipeline.hpp"
#include "commands/small_commands.hpp"
#include "commands/position_commands.hpp"
#include "mapdata/map_commands.hpp"
#include "store/settings.hpp"
#include "store/settings_patch.hpp"
#include "store/trails.hpp"
#include "telemetry/telemetry_switch.hpp"

namespace thevorn_overlay_lib::commands {
namespace {

using Answer = base::Result<base::OrderedJson>;
using base::OrderedJson;

// A JSON null as a successful answer. Bodies use it both for commands with nothing to report and
// for lookups that found nothing, so the page sees the same null in both cases.
OrderedJson null_answer() { return OrderedJson(nullptr); }

// Turns a bare status into an answer: an error keeps its text and becomes the rejection, success
// becomes null. The error is copied because the status comes in by const reference.
Answer status_answer(const base::Status& status) {
    if (!status) return base::fail(status.error());
    return null_answer();
}

// Adapts services that answer in plain Json to the ordered form the bindings return. It takes the
// result by value, so the error text can be moved on; a value is converted, and its keys keep the
// order in which the plain Json yields them.
Answer json_answer(base::Result<base::Json> value) {
    if (!value) return base::fail(std::move(value.error()));
    return OrderedJson(*value);
}

// Works out the map source from the settings on every call instead of keeping it, so a command
// issued after the source has changed uses the new one.
overlay_core::MapSource selected_source(const Services& s) { return store::current_map_source(*s.state->settings); }

// One row of the table below. The name is what ties a row to its command spec; the row's place in
// the table carries no meaning.
struct Entry {
    std::string_view name;
    // The body, then the mask of services it needs. Two rows, vornpilot_login and
    // vornpilot_token_login, also set the third value to true; the others leave it at its default.
    Binding binding;
};

// The filler for commands without a row: a null body marked kUnbuilt. Whoever fetches a binding
// has to look at that mark before calling the body.
constexpr Binding unbuilt() { return Binding{nullptr, kUnbuilt, false}; }

// Bodies capture nothing and take what they use from Services and Args. They dereference services
// without testing for null, so a body that starts to use another one needs its kNeed flag added
// beside it. Argument indexes are positions in the command's parameter list and must be changed
// together with it; they do not always start at 0, because a body may leave earlier positions
// unread. Many arguments are handed over with std::move, so an argument must not be read again
// after that.
const Entry kEntries[] = {
    // ---- waypoints ----
    {"add_waypoint_here",
     {[](const Services& s, Args& a) -> Answer {
          // The text is at position 2, although it is the only argument this body reads; positions
          // 0 and 1 are left alone.
          return add_waypoint_here(*s.state, *s.outlets, std::move(a.text(2)));
      },
      kNeedState | kNeedOutlets}},
    {"add_waypoint_at_pixel",
     {[](const Services& s, Args& a) -> Answer {
          // Two numbers at 2 and 3, then the text at 4. The two numbers have the same type, so
          // swapping their indexes would compile without complaint.
          return add_waypoint_at_pixel(*s.state, *s.outlets, a.number(2), a.number(3), std::move(a.text(4)));
      },
      kNeedState | kNeedOutlets}},
    {"delete_waypoint",
     {[](const Services& s, Args& a) -> Answer { return OrderedJson(delete_waypoint(*s.state, *s.outlets, a.text(2))); },
      kNeedState | kNeedOutlets}},
    {"rename_waypoint",
     {[](const Services& s, Args& a) -> Answer {
          // The call answers a plain value that is wrapped here, not a Result, so this body has no
          // rejection of its own: the page has to read the outcome from the value.
          return OrderedJson(rename_waypoint(*s.state, *s.outlets, a.text(2), std::move(a.text(3))));
      },
      kNeedState | kNeedOutlets}},
    {"set_waypoint_color",
     {[](const Services& s, Args& a) -> Answer {
          // The last argument is optional, and an absent one is passed on as an empty optional
          // instead of being rejected or replaced by a default here.
          return OrderedJson(set_waypoint_color(*s.state, *s.outlets, a.text(2), std::move(a.opt_text(3))));
      },
      kNeedState | kNeedOutlets}},
    {"list_waypoints", {[](const Services& s, Args&) -> Answer { return list_waypoints(*s.state); }, kNeedState}},
    {"list_waypoints_px", {[](const Services& s, Args&) -> Answer { return list_waypoints_px(*s.state); }, kNeedState}},
    {"nearest_waypoint", {[](const Services& s, Args&) -> Answer { return nearest_waypoint(*s.state); }, kNeedState}},

    // ---- trails ----
    {"get_current_trail", {[](const Services& s, Args&) -> Answer { return get_current_trail(*s.state); }, kNeedState}},
    {"get_previous_trail", {[](const Services& s, Args&) -> Answer { return get_previous_trail(*s.state); }, kNeedState}},
    {"clear_trail",
     {[](const Services& s, Args&) -> Answer { return clear_trail(*s.state, *s.outlets); }, kNeedState | kNeedOutlets}},

    // ---- coordinates ----
    {"resolve_coordinates",
     {[](const Services& s, Args& a) -> Answer { return resolve_coordinates(*s.state, *s.outlets, a.text(1)); },
      kNeedState | kNeedOutlets}},
    {"maproom_px_to_world",
     {[](const Services& s, Args& a) -> Answer { return maproom_px_to_world(*s.state, a.number(1), a.number(2)); },
      kNeedState}},

    // ---- the small commands answered here ----
    {"clock_side_left", {[](const Services&, Args&) -> Answer { return OrderedJson(clock_side_left()); }, kNeedNothing}},
    {"minimap_is_expanded",
     {[](const Services&, Args&) -> Answer { return OrderedJson(minimap_expanded()); }, kNeedNothing}},
    {"set_minimap_voice_rows",
     {[](const Services&, Args& a) -> Answer {
          // Uses the count accessor, not number, because the argument is a count of rows. The
          // setter reports nothing, so the answer is null.
          set_minimap_voice_rows(a.count(0));
          return null_answer();
      },
      kNeedNothing}},
    {"corvanth_login_url",
     {[](const Services& s, Args&) -> Answer { return OrderedJson(corvanth_login_url(s.platform_base_url)); },
      kNeedNothing}},
    {"track_feature",
     {[](const Services& s, Args& a) -> Answer {
          // The page gets null whatever becomes of the tracking call; no outcome is passed back.
          telemetry::track_feature(*s.state->settings, a.text(1));
          return null_answer();
      },
      kNeedState}},
    {"voice_track_ready",
     {[](const Services& s, Args&) -> Answer {
          // Only puts the fixed message into the room's outbox. The null answer means it was
          // queued, not that it was sent.
          s.maproom->outbox_push(std::string(kVoiceTrackReadyMessage));
          return null_answer();
      },
      kNeedMaproom}},

    // ---- settings, hotkeys, folders ----
    {"get_settings",
     {[](const Services& s, Args&) -> Answer {
          base::Json copy;
          {
              // The lock covers just the copy of the settings tree. The conversion to ordered JSON
              // works on that copy after the block, so other users of the settings do not wait for
              // it.
              std::lock_guard lock(s.state->settings->mutex);
              copy = s.state->settings->tree;
          }
          return OrderedJson(copy);
      },
      kNeedState}},
    {"patch_settings",
     {[](const Services& s, Args& a) -> Answer {
          // The patch is moved in, and a rejected patch reaches the page as this command's error.
          // The basemap switch below uses the same store function but drops its result.
          return json_answer(store::apply_settings_patch(*s.state->settings, *s.store_events, std::move(a.json(1))));
      },
      kNeedState | kNeedStoreEvents}},
    {"apply_hotkeys",
     {[](const Services& s, Args&) -> Answer {
          // Nothing about the outcome is returned; a page that wants to know about one hotkey has
          // check_hotkey_available for that.
          s.shell->apply_hotkeys();
          return null_answer();
      },
      kNeedShell}},
    {"check_hotkey_available",
     {[](const Services& s, Args& a) -> Answer { return OrderedJson(s.shell->check_hotkey_available(a.text(0))); },
      kNeedShell}},
    {"open_trails_folder",
     {[](const Services& s, Args&) -> Answer {
          const std::filesystem::path folder = store::trail_dir();
          std::error_code error;
          // The folder is created first so that there is something to open. The error code is
          // tested instead of the return value, because create_directories also returns false when
          // the folder already exists, which is fine here. This overload reports file system
          // failures through the code instead of throwing.
          std::filesystem::create_directories(folder, error);
          if (error) return base::fail(error.message());
          return status_answer(s.shell->open_path(folder.string()));
      },
      kNeedShell}},
    {"get_fullscreen_mode",
     {[](const Services&, Args&) -> Answer {
          const auto mode = store::read_game_fullscreen_mode();
          // A mode that could not be had is answered as null, not as an error, so the page must
          // handle both.
          return mode ? OrderedJson(*mode) : null_answer();
      },
      kNeedNothing}},

    // ---- map data ----
    {"data_status", {[](const Services&, Args&) -> Answer { return mapdata::data_status(); }, kNeedNothing}},
    {"fetch_data",
     {[](const Services& s, Args& a) -> Answer { return mapdata::fetch_data(s.fetch, a.flag(1)); }, kNeedNothing}},
    {"get_basemap_paths",
     {[](const Services& s, Args&) -> Answer { return mapdata::get_basemap_paths(selected_source(s)); },
      kNeedState}},
    {"get_map_info",
     {[](const Services& s, Args&) -> Answer { return mapdata::get_map_info(selected_source(s)); }, kNeedState}},
    {"get_pois", {[](const Services&, Args&) -> Answer { return json_answer(mapdata::get_pois()); }, kNeedNothing}},
    {"get_pois_render",
     {[](const Services& s, Args&) -> Answer {
          return mapdata::get_pois_render(selected_source(s), *s.state->pois_render_cache);
      },
      kNeedState}},
    {"set_basemap_source",
     {[](const Services& s, Args& a) -> Answer {
          // The switch needs the settings, the store events and the outlets, but is not given them
          // directly; it reaches them through these two hooks. That is why the row's mask names
          // all three. Both hooks hold `s` by reference and may only run while that Services
          // object exists.
          mapdata::BasemapSwitchHooks hooks;
          hooks.apply_settings_patch = [&s](base::Json patch) {
              (void)store::apply_settings_patch(*s.state->settings, *s.store_events, std::move(patch));
          };
          hooks.rebroadcast_state = [&s] { app::rebroadcast_state(*s.state, *s.outlets); };
          return mapdata::set_basemap_source(s.fetch, a.text(1), hooks);
      },
      kNeedState | kNeedStoreEvents | kNeedOutlets}},

    // ---- local lines ----
    {"local_line_add",
     {[](const Services& s, Args& a) -> Answer {
          // The points are passed without std::move, unlike in maproom_add_line_px. A refusal by
          // the store becomes the command's error.
          return status_answer(
              store::local_line_add(*s.state->settings, *s.store_events, *s.local_lines, a.points(1), a.opt_text(2)));
      },
      kNeedState | kNeedStoreEvents}},
    {"local_lines_clear",
     {[](const Services& s, Args&) -> Answer {
          // Takes the events and the lines but not the settings, so this row asks for store events
          // alone and not for state.
          store::local_lines_clear(*s.store_events, *s.local_lines);
          return null_answer();
      },
      kNeedStoreEvents}},
    {"local_lines_px",
     {[](const Services& s, Args&) -> Answer {
          // Starts as an empty array, so having no lines answers [] and not null; the page can
          // loop over it without a check.
          OrderedJson lines = OrderedJson::array();
          for (const auto& line : store::local_lines_px(*s.state->settings, *s.local_lines)) {
              lines.push_back(store::local_line_px_to_json(line));
          }
          return lines;
      },
      kNeedState}},

    // ---- shell and overlay windows ----
    {"banner_set_interactive",
     {[](const Services& s, Args& a) -> Answer {
          s.shell->banner_set_interactive(a.flag(1));
          return null_answer();
      },
      kNeedShell}},
    {"hud_set_edit",
     {[](const Services& s, Args& a) -> Answer {
          s.shell->hud_set_edit(a.flag(1));
          return null_answer();
      },
      kNeedShell}},
    {"get_current_position",
     {[](const Services& s, Args&) -> Answer {
          const auto position = app::get_current_position(*s.state);
          // No known position is a normal answer, null, and not an error.
          return position ? state::to_json(*position) : null_answer();
      },
      kNeedState}},
    {"minimap_move_to",
     {[](const Services& s, Args& a) -> Answer {
          // Unlike most shell calls here, this one can fail, and its status decides between null
          // and a rejection.
          return status_answer(s.shell->minimap_move_to(a.number(1), a.number(2)));
      },
      kNeedShell}},
    {"open_main_tab",
     {[](const Services& s, Args& a) -> Answer {
          s.shell->open_main_tab(std::move(a.text(1)));
          return null_answer();
      },
      kNeedShell}},
    {"toggle_map_view",
     {[](const Services& s, Args&) -> Answer {
          s.shell->toggle_map_view();
          return null_answer();
      },
      kNeedShell}},
    {"toggle_minimap_expand",
     {[](const Services& s, Args&) -> Answer { return OrderedJson(s.shell->toggle_minimap_expand()); }, kNeedShell}},
    {"minimap_game_client_rect",
     {[](const Services& s, Args&) -> Answer {
          const auto rect = s.shell->game_client_rect();
          if (!rect) return null_answer();
          // The four values go out as a bare array in the order the shell holds them: 10, 20, 800,
          // 600 becomes [10,20,800,600]. Without a rectangle the line above has already answered
          // null, so the dereference here needs no further check.
          return OrderedJson::array({(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]});
      },
      kNeedShell}},

    // ---- community platform ----
    {"corvanth_auth_state",
     {[](const Services& s, Args& a) -> Answer { return s.platform->fetch_auth_state(a.flag(0)); }, kNeedPlatform}},
    {"corvanth_exchange_code",
     {[](const Services& s, Args& a) -> Answer {
          auto state = s.platform->exchange_login_code(std::move(a.text(0)));
          // A failed exchange leaves before the event, so listeners hear of a change only when one
          // took place.
          if (!state) return base::fail(std::move(state.error()));
          // Must come before the return, which moves the state out. The event and the answer carry
          // the same state, so the calling page and the listeners agree.
          s.outlets->emit("auth://changed", *state);
          return std::move(*state);
      },
      kNeedPlatform | kNeedOutlets}},
    {"corvanth_logout",
     {[](const Services& s, Args&) -> Answer {
          // As with the login, a failure returns early and no event goes out.
          if (auto done = s.platform->logout(); !done) return base::fail(std::move(done.error()));
          // The caller gets just null; the signed-out state travels in the event, under the same
          // name the login uses, so one listener can handle both directions.
          s.outlets->emit("auth://changed", s.platform->signed_out_state());
          return null_answer();
      },
      kNeedPlatform | kNeedOutlets}},
    {"corvanth_dino_state",
     {[](const Services& s, Args&) -> Answer { return s.platform->platform_snapshot(); }, kNeedPlatform}},
    {"get_feed_history",
     {[](const Services& s, Args&) -> Answer { return s.platform->feed_history(); }, kNeedPlatform}},
    {"feed_send_test",
     {[](const Services& s, Args&) -> Answer {
          // Null only says that the request was handed to the platform service.
          s.platform->feed_send_test();
          return null_answer();
      },
      kNeedPlatform}},
    {"corvanth_corv_chat",
     {[](const Services& s, Args& a) -> Answer {
          return s.platform->corv_chat(std::move(a.text(0)), std::move(a.opt_text(1)));
      },
      kNeedPlatform}},
    {"corvanth_features",
     {[](const Services& s, Args&) -> Answer { return json_answer(s.platform->features()); }, kNeedPlatform}},
    {"corvanth_garage",
     {[](const Services& s, Args&) -> Answer { return json_answer(s.platform->garage()); }, kNeedPlatform}},
    {"corvanth_garage_action",
     {[](const Services& s, Args& a) -> Answer {
          // The first text is required and the second may be absent. The plain Json result goes
          // through json_answer, as it does for the other garage call.
          return json_answer(s.platform->garage_action(std::move(a.text(0)), std::move(a.opt_text(1))));
      },
      kNeedPlatform}},
    {"corvanth_graveyard",
     {[](const Services& s, Args& a) -> Answer { return json_answer(s.platform->graveyard(a.flag(0))); },
      kNeedPlatform}},
    {"corvanth_graveyard_action",
     {[](const Services& s, Args& a) -> Answer {
          return json_answer(s.platform->graveyard_action(std::move(a.text(0)), std::move(a.text(1))));
      },
      kNeedPlatform}},
    {"corvanth_refresh_live",
     {[](const Services& s, Args&) -> Answer { return s.platform->refresh_live(); }, kNeedPlatform}},
    {"corvanth_refresh_storage",
     {[](const Services& s, Args& a) -> Answer { return s.platform->refresh_storage(a.flag(1)); }, kNeedPlatform}},
    {"corvanth_storage_action",
     {[](const Services& s, Args& a) -> Answer {
          // Three arguments in order: two required texts and an optional one. Both required ones
          // are strings, so a mix-up of indexes would not be caught by the compiler.
          return json_answer(
              s.platform->storage_action(std::move(a.text(0)), std::move(a.text(1)), std::move(a.opt_text(2))));
      },
      kNeedPlatform}},
    {"friends_api",
     {[](const Services& s, Args& a) -> Answer {
          // The third argument is optional JSON and is passed on as it came, absent or not; its
          // content is not looked at here.
          return json_answer(
              s.platform->friends_api(std::move(a.text(0)), std::move(a.text(1)), std::move(a.opt_json(2))));
      },
      kNeedPlatform}},
    {"pergaminos_catalog",
     {[](const Services& s, Args&) -> Answer { return json_answer(s.platform->pergaminos_catalog()); },
      kNeedPlatform}},
    {"pergaminos_page",
     {[](const Services& s, Args& a) -> Answer {
          // Only the first text is required. The three optional ones are passed separately, so the
          // service can tell which of them were absent.
          return json_answer(s.platform->pergaminos_page(std::move(a.text(0)), std::move(a.opt_text(1)),
                                                         std::move(a.opt_text(2)), std::move(a.opt_text(3))));
      },
      kNeedPlatform}},

    // ---- map rooms ----
    {"maproom_state",
     {[](const Services& s, Args&) -> Answer {
          // Asking for the room state is what starts the room connection.
          s.maproom->ensure_thread();
          return s.maproom->state();
      },
      kNeedMaproom}},
    {"maproom_create", {[](const Services& s, Args&) -> Answer { return s.maproom->create(); }, kNeedMaproom}},
    {"maproom_join",
     {[](const Services& s, Args& a) -> Answer { return s.maproom->join(std::move(a.text(1))); }, kNeedMaproom}},
    {"maproom_leave",
     {[](const Services& s, Args&) -> Answer {
          // Leaving reports no failure, so the answer is null whether or not a room was joined.
          s.maproom->leave();
          return null_answer();
      },
      kNeedMaproom}},
    {"maproom_add_mark",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.maproom->add_mark(std::move(a.opt_text(1)))); },
      kNeedMaproom}},
    {"maproom_add_mark_px",
     {[](const Services& s, Args& a) -> Answer {
          // The trailing text is optional for a mark, so a mark without one is accepted.
          return status_answer(s.maproom->add_mark_px(a.number(1), a.number(2), std::move(a.opt_text(3))));
      },
      kNeedMaproom}},
    {"maproom_add_note_px",
     {[](const Services& s, Args& a) -> Answer {
          // Here the trailing text is read as a required one, which is the difference from the
          // mark above; the two numbers sit at the same positions.
          return status_answer(s.maproom->add_note_px(a.number(1), a.number(2), std::move(a.text(3))));
      },
      kNeedMaproom}},
    {"maproom_add_line_px",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.maproom->add_line_px(std::move(a.points(1)))); },
      kNeedMaproom}},
    {"maproom_remove_overlay",
     {[](const Services& s, Args& a) -> Answer {
          // Positions start at 0 here but at 1 in the clear command that follows, so copying a row
          // means checking its indexes against the command's parameter list.
          return status_answer(s.maproom->remove_overlay(std::move(a.text(0)), std::move(a.text(1))));
      },
      kNeedMaproom}},
    {"maproom_clear_overlays",
     {[](const Services& s, Args& a) -> Answer {
          return status_answer(s.maproom->clear_overlays(std::move(a.text(1))));
      },
      kNeedMaproom}},
    {"maproom_set_color",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.maproom->set_color(std::move(a.text(0)))); },
      kNeedMaproom}},
    {"maproom_set_allow_profiles",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.maproom->set_allow_profiles(a.flag(0))); },
      kNeedMaproom}},
    {"maproom_set_profile_loaded",
     {[](const Services& s, Args& a) -> Answer {
          return status_answer(s.maproom->set_profile_loaded(std::move(a.text(0)), a.flag(1)));
      },
      kNeedMaproom}},
    {"maproom_send_json",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.maproom->send_json(std::move(a.text(1)))); },
      kNeedMaproom}},
    {"maproom_friends_presence",
     {[](const Services& s, Args&) -> Answer { return status_answer(s.maproom->friends_presence()); }, kNeedMaproom}},
    {"maproom_world_to_px",
     {[](const Services& s, Args& a) -> Answer { return s.maproom->world_to_px(a.number(1), a.number(2)); },
      kNeedMaproom}},
    {"voice_set_presence",
     {[](const Services& s, Args& a) -> Answer {
          // The flag is required and the text may be absent, and both reach the room service in
          // one call, so they are applied or refused together in one status.
          return status_answer(s.maproom->voice_set_presence(a.flag(1), std::move(a.opt_text(2))));
      },
      kNeedMaproom}},
    {"voice_set_range",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.maproom->voice_set_range(std::move(a.text(0)))); },
      kNeedMaproom}},
    {"voice_set_share",
     {[](const Services& s, Args& a) -> Answer {
          return status_answer(s.maproom->voice_set_share(std::move(a.text(0)), a.flag(1)));
      },
      kNeedMaproom}},

    // ---- player-tracking service ----
    {"vornpilot_apply",
     {[](const Services& s, Args&) -> Answer {
          // Answers once start_poller has returned, without any result of the polling itself; the
          // session is read through vornpilot_state.
          s.vornpilot->start_poller();
          return null_answer();
      },
      kNeedVornpilot}},
    {"vornpilot_cancel_login",
     {[](const Services& s, Args&) -> Answer {
          s.vornpilot->cancel_login();
          return null_answer();
      },
      kNeedVornpilot}},
    {"vornpilot_logout",
     {[](const Services& s, Args&) -> Answer { return status_answer(s.vornpilot->end_session()); }, kNeedVornpilot}},
    {"vornpilot_state",
     {[](const Services& s, Args&) -> Answer { return s.vornpilot->session_state(); }, kNeedVornpilot}},
    {"vornpilot_cdn_asset",
     {[](const Services& s, Args& a) -> Answer {
          // The service answers a Result holding a string, which neither helper accepts, so the
          // error and the value are unpacked by hand and the string is wrapped as a JSON string.
          auto path = s.vornpilot->cdn_asset(std::move(a.text(1)));
          if (!path) return base::fail(std::move(path.error()));
          return OrderedJson(std::move(*path));
      },
      kNeedVornpilot}},
    {"vornpilot_garage",
     {[](const Services& s, Args&) -> Answer { return s.vornpilot->fetch_garage(); }, kNeedVornpilot}},
    {"vornpilot_garage_park",
     {[](const Services& s, Args&) -> Answer { return json_answer(s.vornpilot->garage_park()); }, kNeedVornpilot}},
    {"vornpilot_garage_rename",
     {[](const Services& s, Args& a) -> Answer {
          // Two required texts of the same type: position 0 goes first and position 1 second, and
          // the order must match the service's parameters.
          return json_answer(s.vornpilot->garage_rename(std::move(a.text(0)), std::move(a.text(1))));
      },
      kNeedVornpilot}},
    {"vornpilot_garage_restore",
     {[](const Services& s, Args& a) -> Answer { return json_answer(s.vornpilot->garage_restore(std::move(a.text(0)))); },
      kNeedVornpilot}},
    {"vornpilot_garage_sell",
     {[](const Services& s, Args& a) -> Answer { return json_answer(s.vornpilot->garage_sell(std::move(a.text(0)))); },
      kNeedVornpilot}},
    {"vornpilot_login",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.vornpilot->open_login(std::move(a.text(1)))); },
      kNeedVornpilot, true}},
    {"vornpilot_token_login",
     {[](const Services& s, Args&) -> Answer { return status_answer(s.vornpilot->open_token_login()); },
      kNeedVornpilot, true}},
    {"vornpilot_overlay_map",
     {[](const Services& s, Args&) -> Answer { return s.vornpilot->overlay_map(); }, kNeedVornpilot}},
    {"vornpilot_set_cookie",
     {[](const Services& s, Args& a) -> Answer {
          // Positions 1 and 2 are read, while the token command below reads position 1 alone.
          return status_answer(s.vornpilot->set_cookie(std::move(a.text(1)), std::move(a.text(2))));
      },
      kNeedVornpilot}},
    {"vornpilot_set_token",
     {[](const Services& s, Args& a) -> Answer { return status_answer(s.vornpilot->set_token(std::move(a.text(1)))); },
      kNeedVornpilot}},

    // ---- telemetry, crash reports, self-update ----
    {"submit_crash",
     {[](const Services& s, Args& a) -> Answer {
          // An absent second text is passed as an empty string, so submit_crash cannot tell absent
          // from empty. The null answer says nothing about delivery.
          s.updates->submit_crash(std::move(a.text(1)), std::move(a.opt_text(2)).value_or(std::string()));
          return null_answer();
      },
      kNeedUpdates}},
    // Feedback has no destination in this build: refused without sending or storing anything.
    {"submit_feedback", {[](const Services&, Args&) -> Answer { return base::fail("unavailable"); }, kNeedNothing}},
    {"overlay_update_status",
     {[](const Services& s, Args&) -> Answer { return s.updates->check_for_update(); }, kNeedUpdates}},
    {"overlay_install_update",
     {[](const Services& s, Args&) -> Answer { return status_answer(s.updates->install_update()); }, kNeedUpdates}},
};

// Builds a vector with one slot per command, each preset to the unbuilt binding, and then lays the
// table's rows over it. A command without a row therefore still has a valid slot that says so.
std::vector<Binding> build_bindings() {
    std::vector<Binding> bindings(kCommandCount, unbuilt());
    for (const Entry& entry : kEntries) {
        // A row's slot comes from its spec, not from its place in the table: a name whose spec has
        // index 7 lands in slot 7. A name find_command does not know is skipped without a message,
        // and if two rows share a name, the later one wins.
        if (const CommandSpec* spec = find_command(entry.name)) bindings[command_index(*spec)] = entry.binding;
    }
    return bindings;
}

}  // namespace

// The vector is built on the first call and kept until the program ends, so the returned reference
// may be held. Initialisation of a local static is thread-safe, so the first calls may come from
// several threads at once.
const Binding& binding_for(const CommandSpec& spec) {
    static const std::vector<Binding> bindings = build_bindings();
    // The checked access throws std::out_of_range for a spec whose index lies outside the table,
    // instead of reading past its end.
    return bindings.at(command_index(spec));
}

// Lists the rows as written, in table order, including names that build_bindings would skip and
// names that occur twice. Comparing this list with the command specs shows such rows, which
// binding_for cannot. The views point at string literals and stay valid.
std::vector<std::string_view> binding_table_names() {
    std::vector<std::string_view> names;
    for (const Entry& entry : kEntries) names.push_back(entry.name);
    return names;
}

}  // namespace thevorn_overlay_lib::commands
