/*
 * Holds the client's view of its map room together with the outbox of texts waiting for the
 * connection. Callers queue texts under mutex_ and then wake the connection, whose steps are
 * open_connection for the first batch, take_outbox for later ones, requeue_front for what was not
 * sent and close_connection at the end. The shared record is created on first need, and the
 * readers return empty or default values until then. State events are sent from a copy after the
 * lock is released.
 */
#include "maproom/room_client.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "maproom/room_connection.hpp"
#include "maproom/room_lock.hpp"
#include "maproom/room_texts.hpp"

namespace thevorn_overlay_lib::maproom {
int& room_locks_held() {
    // The count is kept per thread, so emit learns whether its own thread holds the room mutex,
    // not whether another one does.
    thread_local int held = 0;
    return held;
}

MaproomClient::MaproomClient(MaproomClientOptions options) : options_(std::move(options)) {
    // Empty callbacks get defaults so that later code can call them untested. The events sink gets
    // none, which is why emit checks it.
    if (!options_.clock) options_.clock = &base::system_clock();
    if (!options_.map_source) options_.map_source = [] { return overlay_core::MapSource::Kestrow; };
    if (!options_.last_position) options_.last_position = [] { return std::optional<overlay_core::TrackSample>(); };
    if (!options_.load_token) options_.load_token = [] { return std::optional<std::string>(); };
    if (!options_.token_generation) options_.token_generation = [] { return std::uint64_t{0}; };
    if (!options_.start_thread) {
        options_.start_thread = [](std::function<void()> body) {
            return base::spawn_background("maproom-connection", std::move(body));
        };
    }
    if (!options_.on_emit_under_lock) {
        options_.on_emit_under_lock = [](std::string_view event) {
            base::log::get("thevorn_overlay_lib::maproom")->error("{} emitted under the room mutex", event);
        };
    }
    // Comes last, because the connection receives this object and should find its options
    // complete.
    connection_ = std::make_unique<RoomConnection>(*this);
}

// The connection works on this object, so it has to stop before the members are destroyed.
MaproomClient::~MaproomClient() { connection_->stop_and_wait(); }

// ---- the record ------------------------------------------------------------------------------

MaproomClient::Shared& MaproomClient::record_locked() {
    // Call with mutex_ held, and do not use the returned reference after releasing it.
    if (!record_) record_.emplace();
    return *record_;
}

base::Status MaproomClient::push_locked(Shared& shared, std::string text) {
    // The size is tested before the queue is touched, so an oversized text never costs a queued
    // one its place.
    if (text.size() > kMaxQueuedTextBytes) return base::fail("message-too-large");
    if (shared.outbox.size() >= kMaxOutboxTexts) {
        // A full outbox gives up its oldest presence text. Other kinds are not dropped for a
        // newcomer: with no presence text queued, the push fails and the queue stays as it was.
        auto oldest = std::find_if(shared.outbox.begin(), shared.outbox.end(),
                                   [](const std::string& queued) { return is_presence_text(queued); });
        if (oldest == shared.outbox.end()) return base::fail("outbox-full");
        shared.outbox.erase(oldest);
    }
    shared.outbox.push_back(std::move(text));
    return base::ok();
}

base::Status MaproomClient::maproom_outbox_push(std::string text) {
    base::Status pushed;
    {
        RoomLock lock(mutex_);
        pushed = push_locked(record_locked(), std::move(text));
    }
    // Waking after the lock's scope has ended keeps the connection from running straight into a
    // held mutex. A refused text leaves nothing new to send.
    if (pushed) connection_->wake();
    return pushed;
}

void MaproomClient::emit(std::string_view name, const base::OrderedJson& payload) {
    // The callback only reports the mistake; the event is still sent.
    if (room_locks_held() > 0) options_.on_emit_under_lock(name);
    if (options_.events) options_.events->emit_direct(name, payload);
}

void MaproomClient::emit_maproom_state() {
    // Stays at its defaults when there is no record, so an event goes out in either case.
    MaproomState copy;
    {
        RoomLock lock(mutex_);
        if (record_) copy = record_->state.snapshot();
    }
    emit("maproom://state", copy.to_json());
}

void MaproomClient::set_maproom_status(std::string text) {
    {
        RoomLock lock(mutex_);
        if (record_) {
            // Drops the current and the pending room but leaves rejoin and the outbox alone, so a
            // later open_connection can still join the room again.
            auto& state = record_->state;
            state.connected = false;
            state.room.reset();
            record_->pendingRoom.reset();
            state.status.reset();
            state.error = std::move(text);
        }
    }
    emit_maproom_state();
}

void MaproomClient::ensure_maproom_thread() {
    // The exchange lets one of several simultaneous callers start the thread; the others see true
    // and return.
    if (started_.exchange(true)) return;
    if (!connection_->start()) {
        // Leave the flag down so that the next room command tries again.
        started_.store(false);
        base::log::get("thevorn_overlay_lib::maproom")->error("the room connection thread could not be started");
    }
}

MaproomState MaproomClient::snapshot() {
    RoomLock lock(mutex_);
    return record_ ? record_->state.snapshot() : MaproomState{};
}

bool MaproomClient::record_exists() {
    RoomLock lock(mutex_);
    return record_.has_value();
}

std::vector<std::string> MaproomClient::outbox_texts() {
    RoomLock lock(mutex_);
    if (!record_) return {};
    return {record_->outbox.begin(), record_->outbox.end()};
}

std::optional<std::string> MaproomClient::pending_room() {
    RoomLock lock(mutex_);
    return record_ ? record_->pendingRoom : std::nullopt;
}

std::optional<std::string> MaproomClient::rejoin_room() {
    RoomLock lock(mutex_);
    return record_ ? record_->rejoin : std::nullopt;
}

std::optional<std::string> MaproomClient::voice_range() {
    RoomLock lock(mutex_);
    return record_ ? record_->voiceRange : std::nullopt;
}

bool MaproomClient::voice_active() {
    RoomLock lock(mutex_);
    return record_ && record_->voiceActive;
}

overlay_core::MapSource MaproomClient::map_source() const { return options_.map_source(); }

// Needs an open connection and a room, while room_awaited_locked below is content with a room, a
// pending room or a status. After a drop with texts still queued, the first is false and the
// second true. Both expect mutex_ to be held.
bool MaproomClient::in_room_locked() const { return record_ && record_->state.connected && record_->state.room; }

bool MaproomClient::room_awaited_locked() const {
    return record_ && (record_->state.room || record_->pendingRoom || record_->state.status);
}

base::Status MaproomClient::require_in_room() {
    // The answer holds for this moment only, since the lock is released on return.
    RoomLock lock(mutex_);
    if (!in_room_locked()) return base::fail("Primero entra en una sala.");
    return base::ok();
}

// ---- the connection thread's steps -----------------------------------------------------------

std::vector<std::string> MaproomClient::open_connection() {
    std::vector<std::string> batch;
    {
        RoomLock lock(mutex_);
        auto& shared = record_locked();
        shared.state.connected = true;
        shared.state.error.reset();
        // The batch order is hello, voice preamble, rejoin, then the queued texts, so that what
        // was queued for a room follows the join to it.
        std::deque<std::string> front{std::string(kPresenceHelloText)};
        if (shared.voiceActive) {
            // Queued voice texts would repeat or contradict the fresh preamble added next, so they
            // go first.
            std::erase_if(shared.outbox, [](const std::string& text) { return is_voice_text(text); });
            front.push_back(preamble_voice_presence_text(normalize_voice_range(shared.voiceRange)));
            front.emplace_back(kVoiceTrackReadyText);
        }
        // The room the user did not leave is joined again, unless a join or create waits; never
        // for another account, nor after a sign-out and a new sign-in.
        if (shared.rejoin && shared.rejoin_generation != options_.token_generation()) shared.rejoin.reset();
        // With a create waiting in the outbox and a remembered room, no join is added for the old
        // room, and the user's newer request decides.
        const bool asked = std::any_of(shared.outbox.begin(), shared.outbox.end(),
                                       [](const std::string& text) { return is_join_or_create_text(text); });
        if (shared.rejoin && !asked) {
            front.push_back(join_text(*shared.rejoin));
            // close_connection keeps the room when texts were queued. The join is then still sent,
            // but the state does not go back to "joining".
            if (!shared.state.room) {
                shared.pendingRoom = shared.rejoin;
                shared.state.status = "joining";
            }
        }
        batch.assign(std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
        batch.insert(batch.end(), std::make_move_iterator(shared.outbox.begin()),
                     std::make_move_iterator(shared.outbox.end()));
        // Moving the strings out leaves emptied ones in the deque, so it must be cleared before
        // the lock is released.
        shared.outbox.clear();
    }
    emit_maproom_state();
    return batch;
}

std::vector<std::string> MaproomClient::take_outbox() {
    RoomLock lock(mutex_);
    if (!record_) return {};
    // The whole outbox is taken under one lock, so a text pushed meanwhile lands in the next batch
    // and none is lost or sent twice from here.
    std::vector<std::string> batch(std::make_move_iterator(record_->outbox.begin()),
                                   std::make_move_iterator(record_->outbox.end()));
    record_->outbox.clear();
    return batch;
}

void MaproomClient::requeue_front(std::vector<std::string> unsent) {
    if (unsent.empty()) return;
    RoomLock lock(mutex_);
    auto& shared = record_locked();
    // A hello or voice preamble goes out again at the next opening anyway.
    std::erase_if(unsent, [](const std::string& text) { return text == kPresenceHelloText; });
    // Unsent texts are older than anything queued since, so they go in front in their own order.
    // If that exceeds the limit, the trim below drops from the back, where the newest are.
    shared.outbox.insert(shared.outbox.begin(), std::make_move_iterator(unsent.begin()),
                         std::make_move_iterator(unsent.end()));
    while (shared.outbox.size() > kMaxOutboxTexts) shared.outbox.pop_back();
}

bool MaproomClient::close_connection() {
    bool queued = false;
    {
        RoomLock lock(mutex_);
        if (record_) {
            auto& state = record_->state;
            state.connected = false;
            state.status.reset();
            // Waiting texts keep the room and its players, marks, notes and lines in place; with
            // an empty outbox they are cleared. The result tells the caller which case it was.
            // rejoin is untouched in both.
            queued = !record_->outbox.empty();
            if (state.room && !queued) {
                state.room.reset();
                record_->pendingRoom.reset();
                state.playerId.reset();
                state.players.clear();
                state.marks.clear();
                state.notes.clear();
                state.lines.clear();
            }
        }
    }
    emit_maproom_state();
    return queued;
}

// ---- presence --------------------------------------------------------------------------------

void MaproomClient::send_presence_update(double x, double y, std::optional<double> heading) {
    {
        // Accepts one update per 500 ms: after one at 0 ms, another at 300 ms is ignored and one
        // at 500 ms passes. The time is recorded before the connection is checked, so an update
        // made while disconnected uses up its turn too. The monotonic clock keeps changes of the
        // system time out of this.
        std::lock_guard lock(presence_mutex_);
        const auto now = options_.clock->mono_now();
        if (presence_accepted_ && now - *presence_accepted_ < std::chrono::milliseconds(500)) return;
        presence_accepted_ = now;
    }
    std::optional<std::string> room;
    {
        RoomLock lock(mutex_);
        if (!record_ || !record_->state.connected) return;
        // The room is copied so that the texts can be built without the lock. They name this room
        // even if it changes before they are queued.
        room = record_->state.room;
    }
    const bool in_room = room.has_value();
    auto update = presence_update_text(x, y, heading, room);
    std::optional<std::string> position;
    if (in_room) position = position_text(x, y, heading);
    {
        RoomLock lock(mutex_);
        auto& shared = record_locked();
        // If the presence update is refused, the position is not tried and nothing is woken. A
        // refused position is ignored, as the update before it is already queued.
        if (!push_locked(shared, std::move(update))) return;
        if (position) [[maybe_unused]] auto pushed = push_locked(shared, std::move(*position));
    }
    connection_->wake();
}

}  // namespace thevorn_overlay_lib::maproom
