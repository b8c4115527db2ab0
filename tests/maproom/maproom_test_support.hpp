/*
 * Puts a room client into surroundings that a test controls, and lets the test speak to it both as
 * the room server and as the page. World holds the settings and gives the client closures that
 * read them at call time, so source, position and token can change after the client is built.
 * Events are kept as compact JSON text under their name. Commands sends calls through the
 * program's dispatcher, and enter_room hands the client a joined message directly. The closures
 * hold a plain pointer to World, so it must outlive each client built from its options.
 */
#pragma once
// A room client over recorded events, a chosen basemap and position, and the room commands
// behind the program's dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "commands/dispatch.hpp"
#include "commands/maproom_commands.hpp"
#include "maproom/room_client.hpp"
#include "maproom/room_coordinates.hpp"
#include "overlay_core/calibration.hpp"
#include "store/page_events.hpp"

namespace maproom_test {

namespace mr = thevorn_overlay_lib::maproom;
namespace cmd = thevorn_overlay_lib::commands;
namespace store = thevorn_overlay_lib::store;

class RecordingEvents final : public store::PageEvents {
public:
    // Both payload types become compact JSON text, so tests search a single form. Nothing is
    // parsed back.
    void emit(std::string_view name, const base::OrderedJson& payload) override { add(name, base::to_compact_json(payload)); }
    void emit(std::string_view name, const base::Json& payload) override { add(name, base::to_compact_json(payload)); }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { emit(name, payload); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}

    void add(std::string_view name, std::string payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(name), std::move(payload));
    }
    // A copy made under the lock, so events that arrive later do not disturb the caller's loop.
    std::vector<std::pair<std::string, std::string>> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(std::string_view name) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_) n += e.first == name ? 1 : 0;
        return n;
    }
    // Searches from the newest event back, so the first match is the latest payload; empty if no
    // event of that name came.
    std::optional<std::string> last(std::string_view name) {
        std::lock_guard lock(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
            if (it->first == name) return it->second;
        }
        return std::nullopt;
    }
    // Whether any event of that name carried `part`: later events of the same name may follow.
    bool heard(std::string_view name, std::string_view part) {
        std::lock_guard lock(mutex_);
        for (const auto& e : events_) {
            if (e.first == name && e.second.find(part) != std::string::npos) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// What a test controls of the client's surroundings.
struct World {
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::atomic<overlay_core::MapSource::Kind> source{overlay_core::MapSource::Kestrow};
    // Guards position and token, which the closures read under it, perhaps on another thread. A
    // test that sets position while a client is running has to hold it too.
    std::mutex mutex;
    std::optional<overlay_core::TrackSample> position;
    std::optional<std::string> token;
    std::atomic<std::uint64_t> token_generation{0};
    std::atomic<int> token_reads{0};
    std::atomic<int> thread_starts{0};
    bool run_connection = false;  // whether a started thread really runs the connection

    void set_token(std::optional<std::string> value) {
        {
            std::lock_guard lock(mutex);
            token = std::move(value);
        }
        // Raised after the new token is in place, so whoever sees the new generation also reads
        // the new token. In the other order the new number could be paired with the old token.
        ++token_generation;
    }

    mr::MaproomClientOptions options(mr::RoomConnectionSettings connection = {}) {
        mr::MaproomClientOptions o;
        o.events = events;
        o.map_source = [this] { return overlay_core::MapSource(source.load()); };
        o.last_position = [this] {
            std::lock_guard lock(mutex);
            return position;
        };
        o.load_token = [this] {
            // Counted even when no token is set, so the number shows how often the client asked,
            // not how often it got one.
            ++token_reads;
            std::lock_guard lock(mutex);
            return token;
        };
        o.token_generation = [this] { return token_generation.load(); };
        o.connection = std::move(connection);
        // Reports success even when the body is dropped. With run_connection off, the client goes
        // on as if its thread had started, and the test feeds it messages by hand. With it on, the
        // thread is detached and nobody joins it, so World has to stay alive until the body ends.
        o.start_thread = [this](std::function<void()> body) {
            ++thread_starts;
            if (run_connection) std::thread(std::move(body)).detach();
            return true;
        };
        // A call to this hook is itself the failure, and the message names the event.
        o.on_emit_under_lock = [](std::string_view event) { ADD_FAILURE() << event << " emitted under the room mutex"; };
        return o;
    }
};

// The pixel of a world point on the community render, by the calibration itself.
inline std::pair<double, double> kestrow_px(double lat, double lon) {
    const auto px = mr::room_px_from_world(overlay_core::MapSource::Kestrow, lat, lon);
    return {px.px, px.py};
}

// The room commands over one client, answered as the page receives them.
class Commands {
public:
    explicit Commands(std::shared_ptr<mr::MaproomClient> client) {
        auto registry = std::make_shared<cmd::Registry>();
        cmd::register_maproom_commands(*registry);
        EXPECT_TRUE(registry->finish());
        cmd::ServiceTable services;
        // The service is the caller's own client, so a test can act on it directly and through
        // commands in turn.
        services.put<cmd::MaproomServices>(std::move(client));
        dispatcher_ = std::make_unique<cmd::CommandDispatcher>(std::move(registry), std::move(services));
    }

    base::Result<std::string> call(const std::string& name, base::Json payload = base::Json::object()) {
        cmd::CommandCall call;
        call.command = name;
        call.payload = std::move(payload);
        call.window = "main";
        std::optional<base::Result<std::string>> answer;
        // The responder writes to the local answer by reference, so this suits commands that
        // answer before invoke_handler returns. If none has come by then, the caller gets the
        // error "no answer".
        EXPECT_TRUE(dispatcher_->invoke_handler(std::move(call), cmd::Responder([&](base::Result<std::string> a) {
            answer = std::move(a);
        }))) << name;
        if (!answer) return base::fail("no answer");
        return *answer;
    }

private:
    std::unique_ptr<cmd::CommandDispatcher> dispatcher_;
};

// The state of a client in no room. Key order is part of the text, so a string comparison with it
// pins the order as well.
inline const std::string kInitialState =
    R"({"connected":false,"room":null,"playerId":null,"players":[],"marks":[],"notes":[],"lines":[],)"
    R"("ownerDiscordId":null,"allowSavedOverlays":false,"error":null,"status":null})";

// A client connected and in room `room` as player `me` (through the platform's "joined").
inline void enter_room(mr::MaproomClient& client, const std::string& room = "ABC123", const std::string& me = "me") {
    // Opened first, because the joined message belongs to a connection that the client has already
    // asked for.
    client.open_connection();
    client.handle_maproom_message(
        base::to_compact_json(base::Json{{"type", "joined"}, {"room", room}, {"playerId", me}, {"name", "Me"}}));
}

}  // namespace maproom_test
