// The room, presence and voice commands of the pages. A command that fails has queued nothing
// and left the record as it was; the platform's answers change the record (room_messages.cpp).
#include <algorithm>
#include <utility>

#include "base/ids.hpp"
#include "base/text.hpp"
#include "maproom/room_client.hpp"
#include "maproom/room_coordinates.hpp"
#include "maproom/room_connection.hpp"
#include "maproom/room_lock.hpp"
#include "maproom/room_texts.hpp"

namespace thevorn_overlay_lib::maproom {
namespace {

// Measured in bytes after trimming, and tighter than the 64 KiB the outbox itself accepts for one
// text.
constexpr std::size_t kMaxPayloadBytes = 16384;
// Counted in code points, as trimmed_prefix does: forty "ñ" take 80 bytes and still fit.
constexpr std::size_t kMaxMarkLabel = 40;
constexpr std::size_t kMaxNoteText = 180;
// Later points are left out of the message without an error; the copy kept in the record has a
// limit of its own, kMaxLinePoints.
constexpr std::size_t kMaxSentLinePoints = 180;

// The first `limit` code points of a trimmed text.
std::string trimmed_prefix(std::string_view text, std::size_t limit) {
    // Trimming comes first so that leading blanks do not use up the limit. The cut itself is not
    // trimmed again: "ab cd" with limit 3 gives "ab " with its space.
    const std::string_view trimmed = base::trim_unicode(text);
    std::size_t pos = 0;
    // pos moves by whole code points, so the cut does not split a character: "café bar" with limit
    // 4 steps through 1, 2, 3 and 5 and keeps the five bytes of "café".
    for (std::size_t count = 0; pos < trimmed.size() && count < limit; ++count) base::next_scalar(trimmed, pos);
    return std::string(trimmed.substr(0, pos));
}

}  // namespace

base::OrderedJson MaproomClient::state() { return snapshot().to_json(); }

void MaproomClient::outbox_push(std::string text) {
    // The voice engine's ready signal; a full outbox drops it like any other lost text.
    [[maybe_unused]] auto pushed = maproom_outbox_push(std::move(text));
}

base::Result<base::OrderedJson> MaproomClient::create() {
    ensure_maproom_thread();
    {
        RoomLock lock(mutex_);
        auto& shared = record_locked();
        // The push stands before the field changes: when it fails, the return leaves room, error
        // and status as they were.
        if (auto pushed = push_locked(shared, std::string(kCreateText)); !pushed) return base::fail(pushed.error());
        shared.pendingRoom.reset();
        // A code left here would be joined again after a drop and take the user back to the former
        // room instead of the new one.
        shared.rejoin.reset();
        shared.state.room.reset();
        shared.state.error.reset();
        shared.state.status = "creating";
    }
    // These calls stay outside the block above: emit_maproom_state takes the room mutex itself,
    // and a std::mutex locked twice by one thread deadlocks.
    connection_->wake();
    emit_maproom_state();
    return state();
}

base::Result<base::OrderedJson> MaproomClient::join(std::string room) {
    ensure_maproom_thread();
    // The normalized code, not the page's text, goes into the message and the record, so a rejoin
    // after a drop uses the same code. An unusable one returns before the record is touched.
    auto code = normalize_join_code(room);
    if (!code) return base::fail("invalid-room");
    {
        RoomLock lock(mutex_);
        auto& shared = record_locked();
        if (auto pushed = push_locked(shared, join_text(*code)); !pushed) return base::fail(pushed.error());
        shared.pendingRoom = *code;
        shared.rejoin = *code;
        shared.rejoin_generation = options_.token_generation();
        shared.state.room.reset();
        shared.state.error.reset();
        shared.state.status = "joining";
    }
    connection_->wake();
    emit_maproom_state();
    return state();
}

void MaproomClient::leave() {
    {
        RoomLock lock(mutex_);
        if (record_) {
            auto& shared = *record_;
            // Leaving must work even with a full outbox: the oldest presence text gives way, and
            // failing that the platform learns of it when the room expires.
            if (shared.state.connected) [[maybe_unused]] auto pushed = push_locked(shared, std::string(kRoomLeaveText));
            shared.pendingRoom.reset();
            shared.rejoin.reset();
            // Assigning a fresh MaproomState clears room, players, lines and error in one go.
            // Leaving a room does not close the socket, so the connected flag is carried across.
            const bool connected = shared.state.connected;
            shared.state = MaproomState{};
            shared.state.connected = connected;
        }
    }
    connection_->wake();
    emit_maproom_state();
}

base::Status MaproomClient::send_json(std::string payload) {
    const std::string_view trimmed = base::trim_unicode(payload);
    // Only the outline is tested, the JSON is not parsed: {} passes, while [], a blank text and a
    // lone { fail. The empty test must come first, since front() and back() are undefined on an
    // empty view.
    if (trimmed.empty() || trimmed.size() > kMaxPayloadBytes || trimmed.front() != '{' || trimmed.back() != '}') {
        return base::fail("INVALID_PAYLOAD");
    }
    ensure_maproom_thread();
    return maproom_outbox_push(std::string(trimmed));
}

base::Status MaproomClient::add_mark(std::optional<std::string> label) {
    // The mark goes to the tracker's last position instead of a map pixel, so no basemap
    // conversion happens here; before the first position nothing is queued.
    const auto position = options_.last_position();
    if (!position) return base::fail("no-position");
    return maproom_outbox_push(mark_here_text(position->x, position->y, label));
}

base::Status MaproomClient::add_mark_px(double px, double py, std::optional<std::string> label) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    // The pixel is read against the basemap selected at this moment. The message carries latitude
    // and longitude, so it no longer depends on that basemap.
    const auto world = world_from_px(map_source(), px, py);
    if (!world) return base::fail(world.error());
    base::Json message = {{"action", "add"},
                          {"label", trimmed_prefix(label.value_or(""), kMaxMarkLabel)},
                          {"lat", world->lat},
                          {"long", world->lon},
                          {"type", "mark"}};
    return maproom_outbox_push(writer_text(message));
}

base::Status MaproomClient::add_note_px(double px, double py, std::string text) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    auto note = trimmed_prefix(text, kMaxNoteText);
    // Tested after trimming, so a note of blanks alone counts as empty.
    if (note.empty()) return base::fail("La nota está vacía.");
    const auto world = world_from_px(map_source(), px, py);
    if (!world) return base::fail(world.error());
    base::Json message = {{"action", "add"}, {"lat", world->lat}, {"long", world->lon}, {"text", note}, {"type", "note"}};
    return maproom_outbox_push(writer_text(message));
}

base::Status MaproomClient::add_line_px(commands::PointList points) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    // One reading of the basemap serves the whole line; a reading per point could mix two maps if
    // the selection changed midway.
    const auto source = map_source();
    base::Json sent = base::Json::array();
    for (std::size_t i = 0; i < points.size() && i < kMaxSentLinePoints; ++i) {
        const auto world = world_from_px(source, points[i].px, points[i].py);
        // One point that cannot be converted fails the whole line; nothing has been queued yet.
        if (!world) return base::fail(world.error());
        sent.push_back({{"lat", world->lat}, {"long", world->lon}});
    }
    if (sent.size() < 2) return base::fail("La línea necesita al menos dos puntos.");
    std::optional<std::string> own_color;
    {
        // The colour is copied out and the mutex released again before the push. It stays empty
        // when the own player id is unknown or not in the list.
        RoomLock lock(mutex_);
        if (record_ && record_->state.playerId) {
            for (const auto& player : record_->state.players) {
                if (player.id == *record_->state.playerId) {
                    own_color = player.color;
                    break;
                }
            }
        }
    }
    base::Json message = {{"action", "add"}, {"points", std::move(sent)}, {"type", "line"}};
    // Queued first: a refused push returns before the local line is added, so the pages show no
    // line that was never queued.
    if (auto pushed = maproom_outbox_push(writer_text(message)); !pushed) return pushed;
    {
        RoomLock lock(mutex_);
        // Looked at again because the mutex was free since the last check.
        if (record_) {
            MaproomLine line;
            line.id = "local-" + base::uuid_v4();
            line.color = own_color;
            // The record keeps the page's pixels, whereas the message got converted coordinates.
            if (points.size() > kMaxLinePoints) points.resize(kMaxLinePoints);
            line.points = std::move(points);
            line.playerId = record_->state.playerId;
            put_room_item(record_->state.lines, std::move(line), kMaxLines);
        }
    }
    emit_maproom_state();
    return base::ok();
}

base::Status MaproomClient::remove_overlay(std::string kind, std::string id) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    // Lines are refused here; they go as a whole kind through clear_overlays. The id may have 1 to
    // 64 bytes.
    if ((kind != "mark" && kind != "note") || id.empty() || id.size() > 64) return base::fail("INVALID_OVERLAY");
    base::Json message = {{"action", "remove"}, {"id", id}, {"type", kind}};
    return maproom_outbox_push(writer_text(message));
}

base::Status MaproomClient::clear_overlays(std::string kind) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    if (kind != "mark" && kind != "note" && kind != "line") return base::fail("INVALID_OVERLAY");
    base::Json message = {{"action", "clear"}, {"type", kind}};
    if (auto pushed = maproom_outbox_push(writer_text(message)); !pushed) return pushed;
    // add_line_px stores its lines in the record itself, so they are removed here as well. For
    // marks and notes this command leaves the record's drawings alone.
    if (kind == "line") {
        {
            RoomLock lock(mutex_);
            if (record_) clear_local_lines_of_player(record_->state.lines, record_->state.playerId);
        }
        emit_maproom_state();
    }
    return base::ok();
}

base::Status MaproomClient::set_color(std::string color) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    // The length test comes first and keeps begin() + 1 in range. "#FFAA00" passes and is sent as
    // "#ffaa00"; "#fa0" is refused.
    if (color.size() != 7 || color[0] != '#' || !std::all_of(color.begin() + 1, color.end(), base::is_ascii_hex_digit)) {
        return base::fail("INVALID_COLOR");
    }
    base::Json message = {{"color", base::ascii_lower(color)}, {"type", "color"}};
    return maproom_outbox_push(writer_text(message));
}

base::Status MaproomClient::set_profile_loaded(std::string profile_id, bool loaded) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    // The length and alphabet of a UUID written with hyphens, in either letter case; the places of
    // the hyphens are not looked at.
    if (profile_id.size() != 36 ||
        !std::all_of(profile_id.begin(), profile_id.end(), [](char c) { return base::is_ascii_hex_digit(c) || c == '-'; })) {
        return base::fail("INVALID_PROFILE");
    }
    base::Json message = {{"profileId", profile_id}, {"type", loaded ? "load_profile" : "unload_profile"}};
    return maproom_outbox_push(writer_text(message));
}

base::Status MaproomClient::set_allow_profiles(bool allow) {
    if (auto in_room = require_in_room(); !in_room) return in_room;
    base::Json message = {{"allowSavedOverlays", allow}, {"type", "room_settings"}};
    return maproom_outbox_push(writer_text(message));
}

base::Status MaproomClient::friends_presence() {
    // This needs a sign-in, not a room. Without a token the connection thread only waits and the
    // text would sit in the outbox, so the page is told at once.
    if (!options_.load_token()) return base::fail("LOGIN_REQUIRED");
    ensure_maproom_thread();
    return maproom_outbox_push(std::string(kPresenceHelloText));
}

std::array<double, 2> MaproomClient::world_to_px(double lat, double lon) {
    // The answer holds for the basemap selected during this call; after a switch the page has to
    // ask again.
    const auto px = room_px_from_world(map_source(), lat, lon);
    return {px.px, px.py};
}

base::Status MaproomClient::voice_set_presence(bool active, std::optional<std::string> range) {
    ensure_maproom_thread();
    const auto normalized = normalize_voice_range(range);
    base::Json message = {{"active", active}, {"range", normalized}, {"type", "voice_presence"}};
    {
        RoomLock lock(mutex_);
        auto& shared = record_locked();
        // The push and both fields share one hold of the mutex, so the connection thread cannot
        // see the new message beside the old voice choice.
        if (auto pushed = push_locked(shared, writer_text(message)); !pushed) return pushed;
        shared.voiceActive = active;
        shared.voiceRange = normalized;
    }
    connection_->wake();
    return base::ok();
}

base::Status MaproomClient::voice_set_range(std::string range) {
    const auto normalized = normalize_voice_range(range);
    base::Json message = {{"range", normalized}, {"type", "voice_range"}};
    {
        RoomLock lock(mutex_);
        auto& shared = record_locked();
        // While voice is off the platform is not told; the range is only remembered. A failed push
        // returns before the range changes.
        if (shared.voiceActive) {
            if (auto pushed = push_locked(shared, writer_text(message)); !pushed) return pushed;
        }
        shared.voiceRange = normalized;
    }
    connection_->wake();
    return base::ok();
}

base::Status MaproomClient::voice_set_share(std::string field, bool enabled) {
    // The name is copied into the message, so only these two are let through.
    if (field != "shareName" && field != "shareSpecies") return base::fail("INVALID_SHARE_FIELD");
    base::Json message = {{"enabled", enabled}, {"field", field}, {"type", "voice_share"}};
    return maproom_outbox_push(writer_text(message));
}

}  // namespace thevorn_overlay_lib::maproom
