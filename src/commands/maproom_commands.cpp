/*
 * Registers the map room and voice commands, all of them sync, so their bodies run on the main
 * thread and hold it until they return. Each lambda reaches MaproomServices, passes the page's
 * values on and, in most cases, hands back what the service returns. No state is kept here; the
 * room, its overlays and the outgoing messages are the service's business.
 */
#include "commands/maproom_commands.hpp"

#include <utility>

namespace thevorn_overlay_lib::commands {

// Pins the length of the message at compile time, so an edit that changes its length stops the
// build until this number is changed on purpose.
static_assert(kVoiceTrackReadyMessage.size() == 28);

// Both aliases reach the same service. Room is used where the catalogue lists an app parameter for
// the command and UseRoom where it does not, so choose the one that fits the entry.
void register_maproom_commands(Registry& registry) {
    using Room = AppHandle<MaproomServices>;
    using UseRoom = Use<MaproomServices>;

    registry.add<Mode::Sync>("maproom_state", [](Room room) {
        // Asking for the room state is what starts the room connection.
        room->ensure_thread();
        // Read after ensure_thread, so the answer describes the room once its start has been asked
        // for.
        return room->state();
    });
    registry.add<Mode::Sync>("maproom_create", [](Room room) { return room->create(); });
    registry.add<Mode::Sync>("maproom_join", keys("room"), [](Room room, std::string name) { return room->join(std::move(name)); });
    // Returns nothing, unlike its neighbours, so the page learns only that the call was done.
    registry.add<Mode::Sync>("maproom_leave", [](Room room) { room->leave(); });
    registry.add<Mode::Sync>("maproom_add_mark", keys("label"), [](Room room, std::optional<std::string> label) {
        return room->add_mark(std::move(label));
    });
    // A missing or null label reaches the service as an empty optional, which it can tell apart
    // from an empty string.
    registry.add<Mode::Sync>("maproom_add_mark_px", keys("px", "py", "label"),
                             [](Room room, double px, double py, std::optional<std::string> label) {
                                 return room->add_mark_px(px, py, std::move(label));
                             });
    registry.add<Mode::Sync>("maproom_add_note_px", keys("px", "py", "text"),
                             [](Room room, double px, double py, std::string text) {
                                 return room->add_note_px(px, py, std::move(text));
                             });
    registry.add<Mode::Sync>("maproom_add_line_px", keys("points"),
                             [](Room room, PointList points) { return room->add_line_px(std::move(points)); });
    // Keys are matched to parameters by position, as the names in a lambda are invisible to the
    // registry. Both are strings here, so swapping "kind" and "id" would compile and mix up the
    // two values.
    registry.add<Mode::Sync>("maproom_remove_overlay", keys("kind", "id"), [](UseRoom room, std::string kind, std::string id) {
        return room->remove_overlay(std::move(kind), std::move(id));
    });
    registry.add<Mode::Sync>("maproom_clear_overlays", keys("kind"),
                             [](Room room, std::string kind) { return room->clear_overlays(std::move(kind)); });
    registry.add<Mode::Sync>("maproom_set_color", keys("color"),
                             [](UseRoom room, std::string color) { return room->set_color(std::move(color)); });
    registry.add<Mode::Sync>("maproom_set_allow_profiles", keys("allow"),
                             [](UseRoom room, bool allow) { return room->set_allow_profiles(allow); });
    registry.add<Mode::Sync>("maproom_set_profile_loaded", keys("profileId", "loaded"),
                             [](UseRoom room, std::string profile_id, bool loaded) {
                                 return room->set_profile_loaded(std::move(profile_id), loaded);
                             });
    // The payload is taken as a string and forwarded unparsed, so the page must serialise its
    // object before the call.
    registry.add<Mode::Sync>("maproom_send_json", keys("payload"),
                             [](Room room, std::string payload) { return room->send_json(std::move(payload)); });
    registry.add<Mode::Sync>("maproom_friends_presence", [](Room room) { return room->friends_presence(); });
    // The payload key is "long", a reserved word in C++, so the parameter has to be called lon.
    // Latitude comes first in both lists.
    registry.add<Mode::Sync>("maproom_world_to_px", keys("lat", "long"),
                             [](Room room, double lat, double lon) { return room->world_to_px(lat, lon); });
    // The range may be left out here, while voice_set_range below requires one.
    registry.add<Mode::Sync>("voice_set_presence", keys("active", "range"),
                             [](Room room, bool active, std::optional<std::string> range) {
                                 return room->voice_set_presence(active, std::move(range));
                             });
    registry.add<Mode::Sync>("voice_set_range", keys("range"),
                             [](UseRoom room, std::string range) { return room->voice_set_range(std::move(range)); });
    registry.add<Mode::Sync>("voice_set_share", keys("field", "enabled"), [](UseRoom room, std::string field, bool enabled) {
        return room->voice_set_share(std::move(field), enabled);
    });
    // Queues the fixed message in the service's outbox; the string is built because the constant
    // is not one itself. The command takes no arguments and answers with no value.
    registry.add<Mode::Sync>("voice_track_ready",
                             [](UseRoom room) { room->outbox_push(std::string(kVoiceTrackReadyMessage)); });
}

}  // namespace thevorn_overlay_lib::commands
