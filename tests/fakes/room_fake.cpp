#include "room_fake.hpp"

#include "demo_world.hpp"
#include "voice_grant.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace thevorn_fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

namespace {

// What the room logic needs from a session, free of its stream type, so that plain and TLS
// sessions can sit in one map. The calls are made on the io thread.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void send(std::string text, bool binary = false) = 0;
    virtual void ping(std::string payload) = 0;
    virtual void close_frame() = 0;
    virtual void drop() = 0;
    virtual void resume_reading() = 0;

    // Given once per accepted socket and never reused; the player id and the recorded frames are
    // keyed by it.
    int id = 0;
    std::string discord_id;
    std::string name;
    std::string player_id;
    // The code of the current room; empty while the client is in none.
    std::string room;
    // Proximity voice: the session's identity in the voice room, and what the client said last.
    std::string voice_identity;
    bool voice_active = false;
    std::string voice_range = "normal";
};

// One player as the room sees it. The connection is held weakly, so a member list never keeps a
// finished session alive.
struct Member {
    std::string player_id;
    std::string name;
    std::string discord_id;
    // Newcomers all start with this colour until they send a `color` message.
    std::string color = "#e0a030";
    std::optional<double> lat;
    std::optional<double> lon;
    std::weak_ptr<Connection> connection;  // none for the demo peer
};

// Marks, notes and lines are kept in the form they are sent in, so a snapshot can embed them as
// they are. Nothing removes a room when its last member leaves; only expire_room() does.
struct Room {
    std::string code;
    std::string owner_discord_id;
    bool allow_profiles = true;
    std::vector<Member> members;
    Json marks = Json::array();
    Json notes = Json::array();
    Json lines = Json::array();
};

}  // namespace

// The state behind RoomFake. It is shared so that the pending accept and the io thread can hold
// it.
struct RoomFake::Impl : std::enable_shared_from_this<RoomFake::Impl> {
    asio::io_context ioc;
    std::optional<asio::ssl::context> tls;
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    int port = 0;

    // Shared with the tests.
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<RoomFrame> frames;
    std::vector<RoomHandshakeRecord> handshakes;
    std::vector<std::string> pongs;
    std::vector<std::string> room_codes;
    // Bearer token to Discord id and name, in that order.
    std::map<std::string, std::pair<std::string, std::string>> tokens;
    bool any_token = false;
    RoomHandshake handshake_mode = RoomHandshake::Accept;
    std::string redirect_location;
    std::chrono::milliseconds delay{0};
    // This and `demo_peer` are changed by handlers posted to the io thread and read there, so they
    // need no lock.
    std::size_t max_players = 16;
    bool demo_peer = false;
    std::atomic<bool> reading_stopped{false};
    // `open` counts sessions whose WebSocket upgrade succeeded and that have not yet been seen to
    // end; `seen` counts every accepted socket, including those refused or left hanging.
    std::atomic<std::size_t> open{0};
    std::atomic<std::size_t> seen{0};

    // The io thread's own.
    std::map<int, std::shared_ptr<Connection>> connections;
    // Sessions parked by RoomHandshake::Hang. They have no pending operation to keep them alive,
    // so this list does; otherwise the socket would close and the client would see a refusal
    // instead of silence.
    std::vector<std::shared_ptr<void>> hung;
    std::map<std::string, Room> rooms;
    int next_id = 0;
    // One counter for room codes, item ids and `lastUpdate` stamps, so each series rises but may
    // skip numbers.
    int next_code = 0;
    std::int64_t voice_sequence = 0;

    // Callers hold `mutex` when they call this.
    void changed() { cv.notify_all(); }

    void record(int connection, std::string text) {
        std::lock_guard lock(mutex);
        frames.push_back({connection, std::move(text)});
        changed();
    }

    // ---- rooms ----

    static std::string text(const Json& message, const char* key) {
        // A missing key and a value that is not a string both read as empty, so malformed messages
        // fall through to the ordinary "not found" paths.
        const auto found = message.find(key);
        return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

    Json member_json(const Member& m) const {
        Json out = {{"id", m.player_id}, {"name", m.name}, {"color", m.color}};
        // Coordinates are left out until the player has reported a position, so clients can tell
        // "unknown" from 0, 0.
        if (m.lat && m.lon) {
            out["lat"] = *m.lat;
            out["long"] = *m.lon;
        }
        return out;
    }

    void to_room(Room& room, const Json& message, const std::string& except = {}) {
        // Serialised once for all receivers. With the default empty `except` nobody is skipped,
        // since player ids are never empty; senders therefore get their own changes echoed back.
        const std::string dumped = message.dump();
        for (auto& member : room.members) {
            if (member.player_id == except) continue;
            // The demo peer has no connection and is passed over here, as is a member whose
            // session is already gone.
            if (auto c = member.connection.lock()) c->send(dumped);
        }
    }

    // The full room state a client gets on entering. `type` is "created" or "joined", and
    // `player_id` tells the receiver which of the players it is.
    Json snapshot(const Room& room, const char* type, const std::string& player_id) const {
        Json players = Json::array();
        for (const auto& m : room.members) players.push_back(member_json(m));
        return {{"type", type},          {"room", room.code},
                {"playerId", player_id}, {"ownerDiscordId", room.owner_discord_id},
                {"allowSavedOverlays", room.allow_profiles},
                {"players", players},    {"marks", room.marks},
                {"notes", room.notes},   {"lines", room.lines}};
    }

    // The platform's voice state for each voice-active member of `room`: the other voice-active
    // members are its neighbours and may hear it, louder the nearer they are.
    void send_voice_states(const std::string& code) {
        // Takes a code instead of a Room so that a room which no longer exists is simply ignored.
        const auto found = rooms.find(code);
        if (found == rooms.end()) return;
        std::vector<std::shared_ptr<Connection>> talking;
        for (const auto& m : found->second.members) {
            // The full list is gathered before anything is sent, because each state names all the
            // other speakers.
            if (auto c = m.connection.lock(); c && c->voice_active) talking.push_back(c);
        }
        for (const auto& c : talking) send_voice_state(*c, found->second, talking);
    }

    void send_voice_state(Connection& c, const Room& room, const std::vector<std::shared_ptr<Connection>>& talking) {
        const Member* self = nullptr;
        for (const auto& m : room.members) {
            if (m.player_id == c.player_id) self = &m;
        }
        Json neighbors = Json::array();
        Json listeners = Json::array();
        for (const auto& other : talking) {
            if (other.get() == &c) continue;
            // Without a known position on both sides the distance stays null and the gain stays
            // 1.0, so players who have not reported where they are hear each other at full volume.
            // Testing `lat` is enough, as lat and lon are always set together.
            Json distance = nullptr;
            double gain = 1.0;
            for (const auto& m : room.members) {
                if (m.player_id != other->player_id || !self || !m.lat || !self->lat) continue;
                // Map units are hundredths of a metre. Two players 10000 units apart are 100 m
                // apart and get a gain of 0.75; from 300 m on the gain stays at 0.25.
                const double metres = std::hypot(*m.lat - *self->lat, *m.lon - *self->lon) / 100.0;
                distance = metres;
                gain = std::max(0.25, 1.0 - metres / 400.0);
            }
            neighbors.push_back({{"identity", other->voice_identity}, {"name", other->name}, {"species", nullptr},
                                 {"distance", distance}, {"gain", gain}});
            listeners.push_back(other->voice_identity);
        }
        const Json ranges = Json::array({Json{{"id", "near"}, {"radius", 1500}}, Json{{"id", "normal"}, {"radius", 4000}},
                                         Json{{"id", "far"}, {"radius", 8000}}});
        // The sequence number is shared by all connections, so one client sees it rise but with
        // gaps.
        c.send(Json{{"type", "voice_state"},
                    {"sequence", ++voice_sequence},
                    {"allowedListeners", listeners},
                    {"neighbors", neighbors},
                    {"config", {{"enabled", true}, {"maxNeighbors", 8}, {"ranges", ranges}}}}
                   .dump());
    }

    void error_to(Connection& c, const char* code) { c.send(Json{{"type", "error"}, {"code", code}}.dump()); }

    // Null when the client is in no room, since no room has an empty code, and also when its room
    // has been removed.
    Room* room_of(Connection& c) {
        const auto found = rooms.find(c.room);
        return found == rooms.end() ? nullptr : &found->second;
    }

    // Does nothing outside a room. The member is erased before the broadcast, so only those who
    // stay hear of it.
    void leave(Connection& c) {
        Room* room = room_of(c);
        if (room == nullptr) return;
        std::erase_if(room->members, [&](const Member& m) { return m.player_id == c.player_id; });
        to_room(*room, {{"type", "player_left"}, {"playerId", c.player_id}});
        // The code is copied because `c.room` is cleared before the remaining speakers get their
        // new voice states.
        const std::string code = c.room;
        c.room.clear();
        send_voice_states(code);
    }

    // Adds the client to a room it is not in yet; callers run leave() first. The others get
    // `player_joined` before the newcomer is added, so the newcomer learns everything from its
    // snapshot instead, which already lists it.
    void enter(const std::shared_ptr<Connection>& c, Room& room, const char* type) {
        // Derived from the connection, so a client keeps its player id when it changes rooms but
        // gets a new one when it reconnects.
        c->player_id = "p" + std::to_string(c->id);
        c->room = room.code;
        Member member{c->player_id, c->name, c->discord_id};
        member.connection = c;
        to_room(room, {{"type", "player_joined"}, {"playerId", member.player_id}, {"name", member.name}, {"color", member.color}});
        room.members.push_back(member);
        c->send(snapshot(room, type, c->player_id).dump());
        send_voice_states(room.code);
        if (demo_peer && std::string(type) == "created") start_demo_peer(room.code);
    }

    void handle(const std::shared_ptr<Connection>& c, const std::string& frame) {
        // Parsing without exceptions yields a discarded value for bad JSON, which is not an
        // object, so such frames are ignored. They are still in the recorded frames, because
        // recording comes before handling.
        const Json message = Json::parse(frame, nullptr, false);
        if (!message.is_object()) return;
        const std::string type = text(message, "type");
        if (type == "create") {
            leave(*c);
            // Six letters and digits, as the platform's codes.
            std::string code = std::to_string(100000 + (++next_code % 900000));
            // The counter starts from 100000 to give six digits: a counter of 1 makes 100001,
            // which becomes R00001.
            code[0] = 'R';
            Room room;
            room.code = code;
            room.owner_discord_id = c->discord_id;
            auto& stored = rooms[room.code] = room;
            {
                std::lock_guard lock(mutex);
                // Published before the client hears of the room, so a test that saw the reply can
                // already find the code in rooms().
                room_codes.push_back(stored.code);
            }
            enter(c, stored, "created");
        } else if (type == "join") {
            const auto found = rooms.find(text(message, "room"));
            // An unknown code is refused before leave(), so the client stays in the room it had.
            if (found == rooms.end()) return error_to(*c, "ROOM_NOT_FOUND");
            leave(*c);
            // Counted after leave(), so a member may rejoin its own full room: with 16 of 16
            // present, leaving makes 15 and the join passes. A client refused here is in no room
            // afterwards. The demo peer takes up a place too.
            if (found->second.members.size() >= max_players) return error_to(*c, "ROOM_FULL");
            enter(c, found->second, "joined");
        } else if (type == "room_leave") {
            leave(*c);
        } else if (type == "mark" || type == "note" || type == "line") {
            Room* room = room_of(*c);
            if (room == nullptr) return;
            Json& list = type == "mark" ? room->marks : type == "note" ? room->notes : room->lines;
            const std::string action = text(message, "action");
            if (action == "add") {
                // The item keeps whatever fields the client sent, while the id and the owner
                // fields are overwritten from the session, so a client cannot place an item in
                // another player's name.
                Json item = message;
                item.erase("type");
                item.erase("action");
                // The first letter of the type plus the counter, such as m7 for a mark or n8 for a
                // note.
                item["id"] = type.substr(0, 1) + std::to_string(++next_code);
                item["playerId"] = c->player_id;
                item["ownerName"] = c->name;
                item["ownerDiscordId"] = c->discord_id;
                list.push_back(item);
                to_room(*room, {{"type", type}, {"action", "add"}, {type, item}, {"playerId", c->player_id}});
            } else if (action == "remove") {
                const std::string id = text(message, "id");
                // Any member may remove any item, and the removal is broadcast even when no item
                // has that id.
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if ((*it)["id"] == id) {
                        list.erase(it);
                        break;
                    }
                }
                to_room(*room, {{"type", type}, {"action", "remove"}, {"id", id}});
            } else if (action == "clear") {
                Json kept = Json::array();
                for (const auto& item : list) {
                    // Clearing takes only the sender's own items and spares those that belong to a
                    // loaded profile.
                    if (item.value("playerId", "") != c->player_id || item.contains("profileId")) kept.push_back(item);
                }
                list = kept;
                to_room(*room, {{"type", type}, {"action", "clear"}, {"playerId", c->player_id}});
            }
        } else if (type == "presence_update") {
            Room* room = room_of(*c);
            // An update naming another room is ignored, for example one sent just before the
            // client changed rooms.
            if (room == nullptr || text(message, "roomCode") != room->code) return;
            for (auto& m : room->members) {
                if (m.player_id != c->player_id) continue;
                m.lat = message.value("lat", 0.0);
                m.lon = message.value("long", 0.0);
            }
            // `lastUpdate` is a rising counter here, not a time.
            to_room(*room, {{"type", "update"}, {"playerId", c->player_id}, {"lat", message.value("lat", 0.0)},
                            {"long", message.value("long", 0.0)}, {"lastUpdate", ++next_code}});
        } else if (type == "color") {
            Room* room = room_of(*c);
            if (room == nullptr) return;
            for (auto& m : room->members) {
                if (m.player_id == c->player_id) m.color = text(message, "color");
            }
            to_room(*room, {{"type", "color_changed"}, {"playerId", c->player_id}, {"color", text(message, "color")}});
        } else if (type == "room_settings") {
            Room* room = room_of(*c);
            if (room == nullptr) return;
            // Ownership goes by Discord id, not by connection, so an owner who reconnects and
            // joins again still has it.
            if (room->owner_discord_id != c->discord_id) return error_to(*c, "NOT_OWNER");
            room->allow_profiles = message.value("allowSavedOverlays", true);
            to_room(*room, {{"type", "room_settings"}, {"ownerDiscordId", room->owner_discord_id},
                            {"allowSavedOverlays", room->allow_profiles}});
        } else if (type == "load_profile" || type == "unload_profile") {
            Room* room = room_of(*c);
            if (room == nullptr) return;
            // The lock applies to everyone but the owner.
            if (!room->allow_profiles && room->owner_discord_id != c->discord_id) return error_to(*c, "OVERLAYS_LOCKED");
            const std::string profile = text(message, "profileId");
            const std::string mark_id = "pm-" + profile;
            if (type == "load_profile") {
                Json mark = {{"id", mark_id}, {"lat", 0}, {"long", 0}, {"label", "Perfil"}, {"profileId", profile},
                             {"profileName", "Perfil guardado"}};
                room->marks.push_back(mark);
                to_room(*room, {{"type", "profile_loaded"}, {"profileId", profile}, {"marks", {mark}}});
            } else {
                to_room(*room, {{"type", "profile_unloaded"}, {"profileId", profile}, {"marks", {mark_id}}});
            }
        } else if (type == "voice_presence" || type == "voice_range") {
            // Only `voice_presence` switches voice on or off; `voice_range` changes the range
            // alone. Both make the room's states go out again, and those include this client only
            // while it is voice-active.
            if (type == "voice_presence") c->voice_active = message.value("active", false);
            c->voice_range = text(message, "range");
            if (Room* room = room_of(*c)) {
                send_voice_states(room->code);
            }
            // Outside a room, or when voice ends, nobody is near.
            if (!c->voice_active || c->room.empty()) {
                c->send(Json{{"type", "voice_state"}, {"sequence", ++voice_sequence}, {"allowedListeners", Json::array()},
                             {"neighbors", Json::array()}}
                            .dump());
            }
        } else if (type == "voice_share") {
            // Sharing changes no pairing here: the room's states go out again.
            if (Room* room = room_of(*c)) send_voice_states(room->code);
        } else if (type == "presence_hello") {
            c->send(Json{{"type", "friends_snapshot"}, {"friends", Json::array()}}.dump());
        }
    }

    // Called when a read fails. Sessions whose upgrade never completed are not in the map, so they
    // do not lower `open`.
    void disconnected(int id) {
        const auto found = connections.find(id);
        if (found == connections.end()) return;
        leave(*found->second);
        connections.erase(found);
        --open;
        std::lock_guard lock(mutex);
        changed();
    }

    // The demo member: joins, walks a small circle, places a mark and a note.
    void start_demo_peer(const std::string& code) {
        auto timer = std::make_shared<asio::steady_timer>(ioc);
        auto step = std::make_shared<int>(0);
        auto tick = std::make_shared<std::function<void()>>();
        std::weak_ptr<Impl> weak = shared_from_this();
        *tick = [this, weak, timer, step, tick, code] {
            auto self = weak.lock();
            if (!self) return;
            const auto found = rooms.find(code);
            if (found == rooms.end()) return;
            Room& room = found->second;
            const std::string pid = "demo-peer";
            // A full circle takes about 18 steps (2 pi / 0.35), or some 22 seconds at 1.2 seconds
            // a step. Step 0 puts the peer at lat -90000, lon 60000.
            const double angle = *step * 0.35;
            const double lat = -120000 + 30000 * std::cos(angle);
            const double lon = 60000 + 30000 * std::sin(angle);
            // The first step joins the room with a position already set; later steps only move the
            // peer. It stays a member until the room is removed, which is also what ends the walk.
            if (*step == 0) {
                Member peer{pid, "Rastreadora", "900000000000000001", "#30c0a0"};
                peer.lat = lat;
                peer.lon = lon;
                to_room(room, {{"type", "player_joined"}, {"playerId", pid}, {"name", peer.name}, {"color", peer.color},
                               {"lat", lat}, {"long", lon}});
                room.members.push_back(peer);
            } else {
                to_room(room, {{"type", "update"}, {"playerId", pid}, {"lat", lat}, {"long", lon}, {"lastUpdate", *step}});
            }
            // Step 3 comes 4.4 seconds after the room was created: 800 ms to step 0, then three
            // times 1200 ms. The note at step 5 follows at 6.8 seconds.
            if (*step == 3) {
                Json mark = {{"id", "demo-mark"}, {"lat", lat}, {"long", lon}, {"label", "Nido de la rastreadora"},
                             {"playerId", pid}, {"ownerName", "Rastreadora"}};
                room.marks.push_back(mark);
                to_room(room, {{"type", "mark"}, {"action", "add"}, {"mark", mark}});
            }
            if (*step == 5) {
                Json note = {{"id", "demo-note"}, {"lat", lat + 15000}, {"long", lon}, {"text", "Agua dulce aquí"},
                             {"playerId", pid}};
                room.notes.push_back(note);
                to_room(room, {{"type", "note"}, {"action", "add"}, {"note", note}});
            }
            ++*step;
            timer->expires_after(std::chrono::milliseconds(1200));
            timer->async_wait([tick](beast::error_code ec) {
                if (!ec) (*tick)();
            });
        };
        timer->expires_after(std::chrono::milliseconds(800));
        timer->async_wait([tick](beast::error_code ec) {
            if (!ec) (*tick)();
        });
    }

    void accept_next();
};

namespace {

// One client over a plain or TLS stream. Each pending operation holds a shared pointer to the
// session, so it lives as long as something is outstanding and closes its socket when the last
// handler lets go. All of it runs on the io thread, so its members need no lock.
template <class Stream>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(RoomFake::Impl& fake, Stream&& stream) : fake_(fake), ws_(std::move(stream)) {}

    void run() {
        // Only the TLS stream has a handshake to finish before HTTP can be read; if it fails, the
        // session ends without a handshake record.
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                             [self = this->shared_from_this()](beast::error_code ec) {
                                                 if (!ec) self->read_request();
                                             });
        } else {
            read_request();
        }
    }

    void send(std::string text, bool binary) override {
        // Beast allows one write at a time, so messages queue here and only the first starts a
        // write. Before the upgrade they just wait, and the accept handler sends them.
        out_.push_back({std::move(text), binary});
        if (!writing_ && accepted_) write_next();
    }
    void ping(std::string payload) override {
        ws_.async_ping(websocket::ping_data(payload.c_str()), [self = this->shared_from_this()](beast::error_code) {});
    }
    // Starts the orderly WebSocket close, in contrast to drop(), which cuts the TCP connection
    // without a close frame.
    void close_frame() override {
        ws_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code) {});
    }
    void drop() override {
        beast::error_code ignored;
        // Closing makes the pending read fail, and that handler takes the session out of its room
        // and the map.
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }
    void resume_reading() override {
        // A read still pending from before the stop carries on by itself, and a second one beside
        // it is not allowed.
        if (accepted_ && !reading_) read_frame();
    }

private:
    void read_request() {
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec) self->answer_request();
                         });
    }

    void answer_request() {
        RoomHandshake mode;
        std::string location;
        bool token_ok = false;
        const std::string authorization(request_[http::field::authorization]);
        {
            std::lock_guard lock(fake_.mutex);
            // Recorded before any decision, so refused, redirected and hanging attempts show up in
            // handshakes() as well.
            fake_.handshakes.push_back(
                {id, std::string(request_.target()), authorization, std::string(request_[http::field::origin])});
            mode = fake_.handshake_mode;
            location = fake_.redirect_location;
            const std::string token = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
            voice_identity = thevorn_fakes::voice_identity(token);
            const auto user = fake_.tokens.find(token);
            if (user != fake_.tokens.end()) {
                token_ok = true;
                discord_id = user->second.first;
                name = user->second.second;
            } else if (fake_.any_token && !token.empty()) {
                // The first token is the demo world's player; every other token another player,
                // each keeping its name across connections.
                token_ok = true;
                // "First" means that no token is known at all, so one registered through
                // accept_token() also rules out the demo player. Connection 3 would become
                // "Jugador 3" with an id ending in 103.
                const bool first = fake_.tokens.empty();
                discord_id = first ? demo_world::kDiscordId : "100000000000000" + std::to_string(100 + id);
                name = first ? demo_world::kPlayerName : "Jugador " + std::to_string(id);
                // Remembered, so the same token takes the lookup branch above on its next
                // connection.
                fake_.tokens[token] = {discord_id, name};
            }
            fake_.changed();
        }
        if (mode == RoomHandshake::Hang) {
            fake_.hung.push_back(this->shared_from_this());
            return;
        }
        if (mode == RoomHandshake::Redirect) return refuse(http::status::temporary_redirect, location);
        if (mode == RoomHandshake::Unauthorized || !token_ok || request_.target() != "/ws") {
            // A wrong path answers 404 even when the token is bad too; otherwise the answer is
            // 401.
            return refuse(request_.target() != "/ws" ? http::status::not_found : http::status::unauthorized, {});
        }
        // Captures `this` and not a shared pointer: the callback is stored in the session's own
        // stream, so a shared pointer would keep the session alive forever.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind != websocket::frame_type::pong) return;
            std::lock_guard lock(fake_.mutex);
            fake_.pongs.emplace_back(payload.data(), payload.size());
            fake_.changed();
        });
        ws_.read_message_max(64 * 1024 * 1024);
        // The upgrade request was already read from the stream to inspect it, so it has to be
        // handed over here.
        ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->accepted_ = true;
            ++self->fake_.open;
            // From here on the session is reachable for the *_all methods, and disconnected() can
            // undo both the count and the entry.
            self->fake_.connections[self->id] = self;
            {
                std::lock_guard lock(self->fake_.mutex);
                self->fake_.changed();
            }
            if (!self->out_.empty()) self->write_next();
            self->read_frame();
        });
    }

    void refuse(http::status status, const std::string& location) {
        // Shared with the handler because the response must outlive the asynchronous write.
        auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
        if (!location.empty()) response->set(http::field::location, location);
        response->body() = R"({"error":"refused"})";
        response->prepare_payload();
        http::async_write(ws_.next_layer(), *response,
                          [self = this->shared_from_this(), response](beast::error_code, std::size_t) { self->drop(); });
    }

    void read_frame() {
        // The flag is checked between frames, so a read already pending still delivers one more
        // frame after stop_reading(true).
        if (fake_.reading_stopped.load()) {
            reading_ = false;
            return;
        }
        reading_ = true;
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->reading_ = false;
            if (ec) return self->fake_.disconnected(self->id);
            std::string frame = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            // Recorded on arrival, before any reply delay, so tests see the frame at once and only
            // the answer comes late.
            self->fake_.record(self->id, frame);
            const auto delay = [&] {
                std::lock_guard lock(self->fake_.mutex);
                return self->fake_.delay;
            }();
            if (delay.count() > 0) {
                auto timer = std::make_shared<asio::steady_timer>(self->fake_.ioc, delay);
                // The next read starts only after the delayed handling, so replies keep the order
                // of the frames and the delays add up.
                timer->async_wait([self, timer, frame](beast::error_code) {
                    self->fake_.handle(self, frame);
                    self->read_frame();
                });
                return;
            }
            self->fake_.handle(self, frame);
            self->read_frame();
        });
    }

    void write_next() {
        if (out_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // Text or binary is a setting of the stream, so it is set anew for each message.
        ws_.binary(out_.front().second);
        // The write refers to the string inside the queue, so the entry is removed only when the
        // write is done. A deque leaves its elements in place when more are appended meanwhile.
        ws_.async_write(asio::buffer(out_.front().first), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->out_.pop_front();
            if (ec) {
                self->writing_ = false;
                // After a failed write nothing more can be delivered; the session itself is
                // cleaned up by its failing read.
                self->out_.clear();
                return;
            }
            self->write_next();
        });
    }

    RoomFake::Impl& fake_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    std::deque<std::pair<std::string, bool>> out_;
    bool writing_ = false;
    bool accepted_ = false;
    bool reading_ = false;
};

}  // namespace

void RoomFake::Impl::accept_next() {
    acceptor->async_accept([this, self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        // An error ends the accept loop; closing the acceptor in stop() relies on this.
        if (ec) return;
        const int id = ++next_id;
        ++seen;
        std::shared_ptr<Connection> session;
        if (tls) {
            auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls));
            s->id = id;
            s->run();
            session = s;
        } else {
            auto s = std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)));
            s->id = id;
            s->run();
            session = s;
        }
        accept_next();
    });
}

RoomFake::RoomFake() : impl_(std::make_shared<Impl>()) {}

RoomFake::~RoomFake() { stop(); }

// Port 0 lets the system choose, and port() then gives the real number. Returns false when the
// port cannot be bound or the TLS files cannot be loaded.
bool RoomFake::start(int port, std::optional<TestTlsFiles> tls) {
    try {
        if (tls) {
            impl_->tls.emplace(asio::ssl::context::tls_server);
            impl_->tls->use_certificate_chain_file(tls->cert_file);
            impl_->tls->use_private_key_file(tls->key_file, asio::ssl::context::pem);
        }
        impl_->acceptor.emplace(impl_->ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        impl_->port = impl_->acceptor->local_endpoint().port();
    } catch (const std::exception&) {
        return false;
    }
    // The accept must be pending before the thread starts, or run() would find no work and return
    // at once.
    impl_->accept_next();
    impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
    return true;
}

void RoomFake::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop(), and covers
    // a fake that never started.
    if (!impl_->thread.joinable()) return;
    // Sockets and maps are touched only on the io thread, so the shutdown runs there. Closing them
    // does not run their handlers inline, so the map does not change during the loop.
    asio::post(impl_->ioc, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor->close(ignored);
        for (auto& [id, c] : impl->connections) c->drop();
        impl->hung.clear();
        impl->ioc.stop();
    });
    impl_->thread.join();
    // Handlers still queued hold the fake's state (the io_context lives inside it): let them see
    // their closed sockets and finish, so nothing keeps the state alive after the fake is gone.
    impl_->ioc.restart();
    // The thread has been joined, so polling here is the only use of the io_context. The round
    // limit keeps handlers that queue further handlers from holding up the caller for good.
    for (int round = 0; round < 100 && impl_->ioc.poll() > 0; ++round) {
    }
}

int RoomFake::port() const { return impl_->port; }

std::string RoomFake::origin(const std::string& host) const {
    return (impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(impl_->port);
}

std::string RoomFake::ws_url(const std::string& host) const {
    return (impl_->tls ? "wss://" : "ws://") + host + ":" + std::to_string(impl_->port) + "/ws";
}

void RoomFake::accept_token(const std::string& token, const std::string& discord_id, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->tokens[token] = {discord_id, name};
}

void RoomFake::accept_any_token(bool any) {
    std::lock_guard lock(impl_->mutex);
    impl_->any_token = any;
}

void RoomFake::set_handshake(RoomHandshake mode, std::string redirect_location) {
    std::lock_guard lock(impl_->mutex);
    impl_->handshake_mode = mode;
    impl_->redirect_location = std::move(redirect_location);
}

// Applies to frames read after the call, on every connection.
void RoomFake::set_reply_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

void RoomFake::set_max_players(std::size_t players) {
    // Posted, so it takes effect in turn on the io thread and not before this call returns;
    // members already in a room stay.
    asio::post(impl_->ioc, [impl = impl_.get(), players] { impl->max_players = players; });
}

void RoomFake::enable_demo_peer(bool enabled) {
    asio::post(impl_->ioc, [impl = impl_.get(), enabled] { impl->demo_peer = enabled; });
}

void RoomFake::drop_all() {
    asio::post(impl_->ioc, [impl = impl_.get()] {
        for (auto& [id, c] : impl->connections) c->drop();
    });
}

void RoomFake::stop_reading(bool stopped) {
    // The flag is cleared before the resume is posted, or the restarted reads would stop again at
    // once.
    impl_->reading_stopped.store(stopped);
    if (!stopped) {
        asio::post(impl_->ioc, [impl = impl_.get()] {
            for (auto& [id, c] : impl->connections) c->resume_reading();
        });
    }
}

void RoomFake::send_text_to_all(const std::string& text) {
    asio::post(impl_->ioc, [impl = impl_.get(), text] {
        for (auto& [id, c] : impl->connections) c->send(text, false);
    });
}

void RoomFake::send_binary_to_all(const std::string& data) {
    asio::post(impl_->ioc, [impl = impl_.get(), data] {
        for (auto& [id, c] : impl->connections) c->send(data, true);
    });
}

void RoomFake::ping_all(const std::string& payload) {
    asio::post(impl_->ioc, [impl = impl_.get(), payload] {
        for (auto& [id, c] : impl->connections) c->ping(payload);
    });
}

void RoomFake::close_all() {
    asio::post(impl_->ioc, [impl = impl_.get()] {
        for (auto& [id, c] : impl->connections) c->close_frame();
    });
}

void RoomFake::expire_room(const std::string& code) {
    asio::post(impl_->ioc, [impl = impl_.get(), code] {
        const auto found = impl->rooms.find(code);
        if (found == impl->rooms.end()) return;
        impl->to_room(found->second, {{"type", "room_expired"}});
        // The members are told first and then detached, so later voice messages are answered as
        // from outside a room. The connections themselves stay open, and the code stays listed in
        // rooms().
        for (auto& m : found->second.members) {
            if (auto c = m.connection.lock()) c->room.clear();
        }
        impl->rooms.erase(found);
    });
}

std::vector<RoomFrame> RoomFake::frames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->frames;
}

std::vector<std::string> RoomFake::texts_of(int connection) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& f : impl_->frames) {
        if (f.connection == connection) out.push_back(f.text);
    }
    return out;
}

std::vector<RoomHandshakeRecord> RoomFake::handshakes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handshakes;
}

std::vector<std::string> RoomFake::pongs() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pongs;
}

std::size_t RoomFake::open_connections() const { return impl_->open.load(); }
std::size_t RoomFake::connections_seen() const { return impl_->seen.load(); }

std::vector<std::string> RoomFake::rooms() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->room_codes;
}

bool RoomFake::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // `done` runs without the mutex, because predicates usually call frames() and the like, which
    // take it themselves. A notification that falls between the check and the wait is missed, so
    // each wait lasts 20 ms at most. The condition is tested at least once, even with a limit of
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock lock(impl_->mutex);
        impl_->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace thevorn_fakes
