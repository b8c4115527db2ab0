// The platform's messages on the room websocket, applied to the room record. Room types end in
// one "maproom://state"; chat, friends and voice types go to the pages as they came. Nothing is
// answered, logged or reported: a frame that cannot be used is dropped.
#include <utility>

#include "maproom/room_client.hpp"
#include "maproom/room_coordinates.hpp"
#include "maproom/room_incoming.hpp"
#include "maproom/room_lock.hpp"

namespace thevorn_overlay_lib::maproom {
namespace {

// Turns known error codes into the Spanish text kept in state.error. A code not listed comes back
// unchanged, so the pages get the raw code rather than an empty text.
std::string room_error_text(const std::string& code) {
    if (code == "PROFILE_NOT_FOUND") return "No se encontró el perfil guardado.";
    if (code == "OVERLAYS_LOCKED") return "El creador bloqueó los perfiles guardados en esta sala.";
    if (code == "NOT_OWNER") return "Solo el creador de la sala puede cambiar ese ajuste.";
    if (code == "ROOM_FULL") return "La sala está llena.";
    if (code == "ROOM_NOT_FOUND") return "Sala no encontrada. Pide el código otra vez.";
    return code;
}

// Does not look for duplicates, so a caller that replaces a member must remove the old entry
// first, as apply_player_joined does. With 256 members held, a 257th is dropped silently.
void put_player(std::vector<MaproomPlayer>& players, MaproomPlayer player) {
    if (players.size() < kMaxPlayers) players.push_back(std::move(player));
}

}  // namespace

// Sorts one frame by its type. Forwarded types return early, unknown types return without a
// publication, and the rest change record_ under mutex_ and meet at the single emit at the end.
// The branches here read their values from the message before locking, so the lock covers just the
// change.
void MaproomClient::handle_maproom_message(std::string_view text) {
    const auto parsed = parse_room_frame(text);
    if (!parsed || !parsed->is_object()) return;
    const base::Json& message = *parsed;
    const auto type_member = message.find("type");
    if (type_member == message.end() || !type_member->is_string()) return;
    // A reference into parsed, not a copy, so parsed must stay alive and unchanged until the
    // function ends.
    const std::string& type = type_member->get_ref<const std::string&>();

    if (type == "voice_state" || type == "voice_share_denied" || type == "chat_message" || type == "friend_update" ||
        type == "friends_snapshot") {
        // Forwarded whole, in the order the platform wrote the members.
        auto ordered = base::OrderedJson::parse(text.begin(), text.end(), nullptr, false);
        // The parse runs with exceptions off: bad text gives a discarded value instead of a throw.
        if (ordered.is_discarded()) return;
        // chat_message, friend_update and friends_snapshot share one event, so a page can tell
        // them apart only by the type member still inside the payload.
        const std::string_view event = type == "voice_state"          ? "voice://state"
                                       : type == "voice_share_denied" ? "voice://share_denied"
                                                                      : "friends://ws";
        emit(event, ordered);
        return;
    }

    if (type == "mark" || type == "note" || type == "line") {
        apply_overlay(type, message);
    } else if (type == "joined" || type == "created") {
        apply_snapshot(message);
    } else if (type == "update") {
        apply_update(message);
    } else if (type == "player_joined") {
        apply_player_joined(message);
    } else if (type == "player_left") {
        if (const auto pid = room_text(message, "playerId")) {
            RoomLock lock(mutex_);
            if (record_ && room_awaited_locked()) remove_room_items_by_id(record_->state.players, *pid);
        }
    } else if (type == "color_changed") {
        const auto pid = room_text(message, "playerId").value_or("");
        const auto color = room_color(message, "color");
        RoomLock lock(mutex_);
        // The room test is made under the same lock as the change, so its answer cannot go stale
        // between the two.
        if (record_ && room_awaited_locked()) {
            for (auto& player : record_->state.players) {
                if (player.id == pid) {
                    player.color = color;
                    break;
                }
            }
        }
    } else if (type == "room_settings") {
        // Both settings are replaced together: a message without ownerDiscordId clears the stored
        // owner, and one without allowSavedOverlays counts as true.
        const auto owner = room_text(message, "ownerDiscordId");
        const bool allow = room_boolean(message, "allowSavedOverlays").value_or(true);
        RoomLock lock(mutex_);
        if (record_) {
            record_->state.ownerDiscordId = owner;
            record_->state.allowSavedOverlays = allow;
        }
    } else if (type == "profile_loaded") {
        auto overlays = read_room_overlays(map_source(), message);
        RoomLock lock(mutex_);
        if (record_ && room_awaited_locked()) put_room_overlays(record_->state, std::move(overlays));
    } else if (type == "profile_unloaded") {
        // Removes the ids the message lists, kind by kind; an item of the same profile that is not
        // listed stays.
        const auto marks = read_id_list(message, "marks");
        const auto notes = read_id_list(message, "notes");
        const auto lines = read_id_list(message, "lines");
        RoomLock lock(mutex_);
        if (record_ && room_awaited_locked()) {
            remove_room_items_in_list(record_->state.marks, marks);
            remove_room_items_in_list(record_->state.notes, notes);
            remove_room_items_in_list(record_->state.lines, lines);
        }
    } else if (type == "room_expired") {
        // The status text survives an expiry; the refused join below clears it.
        leave_room_state("La sala expiró.", false);
    } else if (type == "error") {
        const auto code = room_text(message, "code");
        const std::string error = code ? room_error_text(*code) : "ERROR";
        // With these two codes there is no room to be in, so its content goes too. Another code,
        // or a missing one, sets the error text and leaves the room as it is.
        if (code && (*code == "ROOM_FULL" || *code == "ROOM_NOT_FOUND")) {
            leave_room_state(error, true);
        } else {
            RoomLock lock(mutex_);
            if (record_) record_->state.error = error;
        }
    } else {
        return;
    }
    // Also reached when a known type changed nothing, for example a mark without an action. The
    // lock taken in a branch has been released by now.
    emit_maproom_state();
}

// Empties the room but keeps the record: connected, ownerDiscordId and allowSavedOverlays hold
// their values. The error is set in the same locked step, so no reader holding the lock sees an
// emptied room without its reason.
void MaproomClient::leave_room_state(std::string error, bool clear_status) {
    RoomLock lock(mutex_);
    if (!record_) return;
    auto& state = record_->state;
    state.room.reset();
    state.playerId.reset();
    // The room being joined and the one remembered for a rejoin are forgotten too, so neither
    // still names the room that was left.
    record_->pendingRoom.reset();
    record_->rejoin.reset();
    state.players.clear();
    state.marks.clear();
    state.notes.clear();
    state.lines.clear();
    state.error = std::move(error);
    if (clear_status) state.status.reset();
}

// The caller passes only mark, note or line as type, which lets the last else stand for lines. An
// add converts the item before locking; remove and clear share on_list. Other actions change
// nothing.
void MaproomClient::apply_overlay(const std::string& type, const base::Json& message) {
    const auto action = room_text(message, "action");
    if (!action) return;
    const auto source = map_source();
    if (*action == "add") {
        // The item sits under a member named like the type, as in
        // {"type":"mark","action":"add","mark":{...}}.
        const auto item = message.find(type);
        if (item == message.end()) return;
        if (type == "mark") {
            auto mark = read_room_mark(source, *item);
            RoomLock lock(mutex_);
            // put_room_item removes the same id before it tests the limit: with 2000 marks held, a
            // known id is still replaced while a new one is dropped.
            if (mark && record_ && room_awaited_locked()) put_room_item(record_->state.marks, std::move(*mark), kMaxMarks);
        } else if (type == "note") {
            auto note = read_room_note(source, *item);
            RoomLock lock(mutex_);
            if (note && record_ && room_awaited_locked()) put_room_item(record_->state.notes, std::move(*note), kMaxNotes);
        } else {
            auto line = read_room_line(source, *item);
            RoomLock lock(mutex_);
            if (line && record_ && room_awaited_locked()) put_room_item(record_->state.lines, std::move(*line), kMaxLines);
        }
        return;
    }
    // Takes a generic callable because the three lists hold different item types. The lock lasts
    // for the whole change.
    auto on_list = [&](auto&& change) {
        RoomLock lock(mutex_);
        if (!record_ || !room_awaited_locked()) return;
        auto& state = record_->state;
        if (type == "mark") {
            change(state.marks);
        } else if (type == "note") {
            change(state.notes);
        } else {
            change(state.lines);
        }
    };
    if (*action == "remove") {
        const auto id = room_text(message, "id");
        if (!id) return;
        on_list([&](auto& list) { remove_room_items_by_id(list, *id); });
    } else if (*action == "clear") {
        // Unlike remove, clear works without its id: a missing playerId clears every item of this
        // kind that has no profileId.
        const auto player = room_text(message, "playerId");
        on_list([&](auto& list) { clear_room_items_of_player(list, player); });
    }
}

void MaproomClient::apply_snapshot(const base::Json& message) {
    // Everything is read and converted first, then applied in one step, so a leave on another
    // thread cannot interleave and see old items return to an emptied room.
    const auto source = map_source();
    // One source serves the overlays and the players, so the whole snapshot is converted against
    // the same map.
    auto overlays = read_room_overlays(source, message);
    std::vector<MaproomPlayer> players;
    if (const auto listed = message.find("players"); listed != message.end() && listed->is_array()) {
        for (const auto& entry : *listed) {
            auto player = read_room_player(source, entry);
            if (!player.id.empty()) put_player(players, std::move(player));
        }
    }
    const auto room = room_text(message, "room");
    const auto player_id = room_text(message, "playerId");
    std::optional<MaproomPlayer> own;
    // When no usable member was listed, the user is built from the message itself, and playerId
    // overrides whatever id was read there.
    if (players.empty() && player_id) {
        own.emplace(read_room_player(source, message));
        own->id = *player_id;
    }
    RoomLock lock(mutex_);
    if (!record_) return;
    auto& state = record_->state;
    state.connected = true;
    // The room named by the message wins, then the pending one. With neither, the room already in
    // the state stays.
    if (room) {
        state.room = room;
    } else if (record_->pendingRoom) {
        state.room = record_->pendingRoom;
    }
    if (state.room) {
        // The room is stored together with the token generation of this moment, so the two must be
        // updated as a pair.
        record_->rejoin = state.room;
        record_->rejoin_generation = options_.token_generation();
    }
    state.playerId = player_id;
    state.error.reset();
    state.status.reset();
    // A snapshot replaces and does not merge: the old items go before the new overlays are put in.
    state.marks.clear();
    state.notes.clear();
    state.lines.clear();
    state.players = std::move(players);
    state.ownerDiscordId = room_text(message, "ownerDiscordId");
    state.allowSavedOverlays = room_boolean(message, "allowSavedOverlays").value_or(true);
    put_room_overlays(state, std::move(overlays));
    if (own) state.players.push_back(std::move(*own));
}

// A member the message does not name keeps its value, and an unknown playerId changes nobody.
void MaproomClient::apply_update(const base::Json& message) {
    const auto pid = room_text(message, "playerId").value_or("");
    const auto lat = room_number(message, "lat");
    const auto lon = room_number(message, "long");
    std::optional<MaproomPointPx> px;
    if (lat && lon) px = room_px_from_world(map_source(), *lat, *lon);
    const bool position_named = has_member(message, "lat") || has_member(message, "long");
    const bool dinosaur_named = has_member(message, "dinosaur");
    const auto dinosaur = room_text(message, "dinosaur");
    const auto last_update = room_number(message, "lastUpdate");
    RoomLock lock(mutex_);
    if (!record_ || !room_awaited_locked()) return;
    for (auto& player : record_->state.players) {
        if (player.id != pid) continue;
        if (px) {
            player.px = px->px;
            // Three cases: a usable lat and long move the player, a lat without a long clears the
            // position, and neither one leaves it alone.
            player.py = px->py;
        } else if (position_named) {
            player.px.reset();
            player.py.reset();
        }
        // Assigned whenever the member is present, so a dinosaur without a usable text clears the
        // old one; lastUpdate below is never cleared this way.
        if (dinosaur_named) player.dinosaur = dinosaur;
        if (last_update) player.lastUpdate = last_update;
        break;
    }
}

void MaproomClient::apply_player_joined(const base::Json& message) {
    const auto pid = room_text(message, "playerId").value_or("");
    auto player = read_room_player(map_source(), message);
    if (player.id.empty()) player.id = pid;
    RoomLock lock(mutex_);
    if (!record_ || !room_awaited_locked()) return;
    auto& players = record_->state.players;
    // Removing the old entry first keeps a returning player from being listed twice, and frees a
    // place when the list is full.
    if (!pid.empty()) remove_room_items_by_id(players, pid);
    if (!player.id.empty()) put_player(players, std::move(player));
}

}  // namespace thevorn_overlay_lib::maproom
