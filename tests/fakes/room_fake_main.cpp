// The room websocket's fake as a program of its own, for the demo and the end-to-end tests:
// serves "/ws" on 127.0.0.1 until interrupted and prints the origin to export as
// THEVORN_ROOM_URL. Any bearer token signs in as the demo world's player (the demo's tokens come
// from the platform fake), and a demo member joins every new room, walks, and places a mark and
// a note. "--frame-log FILE" keeps FILE at one line per text frame received so far.
#include <string>
#include <vector>

#include "fake_program.hpp"
#include "room_fake.hpp"

int main(int argc, char** argv) {
    const thevorn_fakes::ProgramFlags flags(argc, argv);
    thevorn_fakes::RoomFake fake;
    fake.accept_any_token(true);
    fake.enable_demo_peer(true);
    const thevorn_fakes::LogFileWriter frame_log(flags.get("--frame-log"), [&fake] {
        std::vector<std::string> lines;
        for (const auto& frame : fake.frames()) lines.push_back(frame.text);
        return lines;
    });
    return thevorn_fakes::serve_until_signal(fake, "room fake", flags.port());
}
