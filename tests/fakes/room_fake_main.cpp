// The room websocket's fake as a program of its own, for the demo and the end-to-end tests:
// serves "/ws" on 127.0.0.1 until interrupted and prints the origin to export as
// THEVORN_ROOM_URL. Any bearer token signs in (the demo's tokens come from the platform fake),
// and a demo member joins every new room, walks, and places a mark and a note.
// "--frame-log FILE" keeps FILE at one line per text frame received so far.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "fake_program.hpp"
#include "room_fake.hpp"

namespace {

void write_frame_log(const thevorn_fakes::RoomFake& fake, const std::string& path) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& frame : fake.frames()) out << frame.text << '\n';
    }
    std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string frame_log;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port") port = std::atoi(argv[i + 1]);
        if (flag == "--frame-log") frame_log = argv[i + 1];
    }
    thevorn_fakes::RoomFake fake;
    fake.accept_any_token(true);
    fake.enable_demo_peer(true);
    std::atomic<bool> done{false};
    std::thread writer;
    if (!frame_log.empty()) {
        // Only the serving loop's signal wait may take SIGINT and SIGTERM.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        writer = std::thread([&] {
            std::size_t written = static_cast<std::size_t>(-1);
            while (!done.load()) {
                const auto seen = fake.frames().size();
                if (seen != written) {
                    write_frame_log(fake, frame_log);
                    written = seen;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    const int status = thevorn_fakes::serve_until_signal(fake, "room fake", port);
    done.store(true);
    if (writer.joinable()) writer.join();
    if (!frame_log.empty()) write_frame_log(fake, frame_log);
    return status;
}
