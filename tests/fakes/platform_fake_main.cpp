// The platform fake as a program of its own, for the demo and the end-to-end tests: serves on
// 127.0.0.1 until interrupted and prints the origin to export as THEVORN_PLATFORM_URL, then a
// line "signed in: NAME" after each sign-in. "--user"
// chooses who signs in through the login page: member (the default), non-member or
// steam-unverified. "--request-log FILE" keeps FILE at one line per request seen so far:
// method, path, and whether it carried a bearer token and the overlay version (never their
// values). "--map-feeds disabled" answers the live map feeds as switched off. "--live-dino
// idle" keeps the member's live dinosaur without a position (another source drives the map),
// "--live-dino off" answers it as out of game; by default it walks. "--world-start MS" sets
// when the demo world's clock read 0 (milliseconds since 1970; by default the fake's start), so
// that fakes started apart describe the dinosaur alike. "--world-still SECONDS" holds the demo
// world (the live dinosaur and the map feeds' creatures, friends and clan) at that moment.
// "--drop-after-apply on" closes the connection of every coin call that moved coins
// before its answer goes out; "/fake/ledger" shows the coin ledger; "/fake/storage/migration?on=1"
// switches the storage migration on ("on=0" off). "--voice-refusal CODE" refuses proximity voice
// with that platform code; "--voice-url ws://…" hands out that voice server's address with
// tokens signed by THEVORN_VOICE_SECRET.
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_program.hpp"
#include "platform_fake.hpp"

int main(int argc, char** argv) {
    using thevorn_fakes::PlatformUser;
    const thevorn_fakes::ProgramFlags flags(argc, argv);
    thevorn_fakes::PlatformFake fake;
    fake.set_login_user(flags.is("--user", "non-member")         ? PlatformUser::NonMember
                        : flags.is("--user", "steam-unverified") ? PlatformUser::SteamUnverified
                                                                 : PlatformUser::Member);
    fake.set_map_feeds_disabled(flags.is("--map-feeds", "disabled"));
    fake.set_drop_after_apply(flags.is("--drop-after-apply", "on"));
    fake.live().set_mode(flags.is("--live-dino", "idle")  ? thevorn_fakes::LiveDinoMode::Idle
                         : flags.is("--live-dino", "off") ? thevorn_fakes::LiveDinoMode::OutOfGame
                                                          : thevorn_fakes::LiveDinoMode::Walking);
    if (flags.has("--world-still")) fake.set_world_still(std::stod(flags.get("--world-still")));
    if (flags.has("--world-start")) fake.live().set_world_start_ms(std::stoll(flags.get("--world-start")));
    fake.set_voice_refusal(flags.get("--voice-refusal"));
    // The secret stays out of the command line: the voice server reads the same variable.
    const char* voice_secret = std::getenv("THEVORN_VOICE_SECRET");
    if (flags.has("--voice-url") && voice_secret != nullptr) fake.set_voice_server(flags.get("--voice-url"), voice_secret);
    fake.on_sign_in([](const std::string& name) { thevorn_fakes::print_line("signed in: " + name); });
    const thevorn_fakes::LogFileWriter request_log(flags.get("--request-log"), [&fake] {
        std::vector<std::string> lines;
        for (const auto& request : fake.requests()) {
            lines.push_back(request.method + ' ' + request.path +
                            (request.header("authorization").starts_with("Bearer ") ? " bearer" : "") +
                            (request.has_header("x-overlay-version") ? " version" : ""));
        }
        return lines;
    });
    return thevorn_fakes::serve_until_signal(fake, "platform fake", flags.port());
}
