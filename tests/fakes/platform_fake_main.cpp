// The platform fake as a program of its own, for the demo and the end-to-end tests: serves on
// 127.0.0.1 until interrupted and prints the origin to export as THEVORN_PLATFORM_URL. "--user"
// chooses who signs in through the login page: member (the default), non-member or
// steam-unverified. "--request-log FILE" keeps FILE at one line per request seen so far:
// method, path, and whether it carried a bearer token and the overlay version (never their
// values). "--map-feeds disabled" answers the live map feeds as switched off. "--live-dino
// idle" keeps the member's live dinosaur without a position (another source drives the map),
// "--live-dino off" answers it as out of game; by default it walks.
// "--drop-after-apply on" closes the connection of every coin call that moved coins
// before its answer goes out; "/fake/ledger" shows the coin ledger; "/fake/storage/migration?on=1"
// switches the storage migration on ("on=0" off). "--voice-refusal CODE"
// refuses proximity voice with that platform code.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "fake_program.hpp"
#include "platform_fake.hpp"

namespace {

void write_request_log(const thevorn_fakes::PlatformFake& fake, const std::string& path) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& request : fake.requests()) {
            out << request.method << ' ' << request.path
                << (request.header("authorization").starts_with("Bearer ") ? " bearer" : "")
                << (request.has_header("x-overlay-version") ? " version" : "") << '\n';
        }
    }
    std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string request_log;
    bool map_feeds_disabled = false;
    bool drop_after_apply = false;
    auto live_mode = thevorn_fakes::LiveDinoMode::Walking;
    std::string voice_refusal;
    thevorn_fakes::PlatformUser user = thevorn_fakes::PlatformUser::Member;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port") port = std::atoi(value.c_str());
        if (flag == "--user" && value == "non-member") user = thevorn_fakes::PlatformUser::NonMember;
        if (flag == "--user" && value == "steam-unverified") user = thevorn_fakes::PlatformUser::SteamUnverified;
        if (flag == "--request-log") request_log = value;
        if (flag == "--map-feeds") map_feeds_disabled = value == "disabled";
        if (flag == "--drop-after-apply") drop_after_apply = value == "on";
        if (flag == "--live-dino" && value == "idle") live_mode = thevorn_fakes::LiveDinoMode::Idle;
        if (flag == "--live-dino" && value == "off") live_mode = thevorn_fakes::LiveDinoMode::OutOfGame;
        if (flag == "--voice-refusal") voice_refusal = value;
    }
    thevorn_fakes::PlatformFake fake;
    fake.set_login_user(user);
    fake.set_map_feeds_disabled(map_feeds_disabled);
    fake.set_drop_after_apply(drop_after_apply);
    fake.live().set_mode(live_mode);
    fake.set_voice_refusal(voice_refusal);
    std::atomic<bool> done{false};
    std::thread writer;
    if (!request_log.empty()) {
        // Only the signal wait of the serving loop may take SIGINT and SIGTERM, so the writer
        // starts with them blocked.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        writer = std::thread([&] {
            std::size_t written = static_cast<std::size_t>(-1);
            while (!done.load()) {
                const auto seen = fake.requests().size();
                if (seen != written) {
                    write_request_log(fake, request_log);
                    written = seen;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    const int status = thevorn_fakes::serve_until_signal(fake, "platform fake", port);
    done.store(true);
    if (writer.joinable()) writer.join();
    if (!request_log.empty()) write_request_log(fake, request_log);
    return status;
}
