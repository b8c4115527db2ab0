// Room frames from the platform: the handler never crashes on any bytes, keeps every list
// within its bound, and the state it publishes is always JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "maproom/room_client.hpp"
#include "maproom/room_incoming.hpp"

namespace {

using namespace thevorn_overlay_lib::maproom;

MaproomClient& client() {
    static MaproomClient room([] {
        MaproomClientOptions options;
        options.start_thread = [](std::function<void()>) { return true; };
        options.on_emit_under_lock = [](std::string_view) { std::abort(); };
        return options;
    }());
    static const bool entered = [] {
        room.open_connection();
        room.handle_maproom_message(R"({"type":"joined","room":"ABC123","playerId":"me"})");
        return true;
    }();
    (void)entered;
    return room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto& room = client();
    room.handle_maproom_message(text);
    if (const auto value = parse_room_frame(text)) {
        const auto source = overlay_core::MapSource::Kestrow;
        (void)read_room_overlays(source, *value);
        (void)read_room_player(source, *value);
    }
    const auto state = room.snapshot();
    if (state.players.size() > kMaxPlayers || state.marks.size() > kMaxMarks || state.notes.size() > kMaxNotes ||
        state.lines.size() > kMaxLines) {
        std::abort();
    }
    if (!base::parse_json_lenient(state.serialize())) {
        std::fprintf(stderr, "published state is not JSON\n");
        std::abort();
    }
    // Keep the room alive for the next input.
    if (!state.room) room.handle_maproom_message(R"({"type":"joined","room":"ABC123","playerId":"me"})");
    return 0;
}
