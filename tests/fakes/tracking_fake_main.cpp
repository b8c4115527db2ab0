// The tracking fake as a program of its own, for the demo: serves on 127.0.0.1 until
// interrupted and prints the origin to export as THEVORN_TRACKING_URL (and
// THEVORN_TRANSLATE_URL). "--token T" adds a token the overlay API accepts besides
// thevorn_fakes::kTrackingToken; "--sign-in-waits on" has the Steam page wait for a click;
// "--world-start MS" sets when the demo world's clock read 0 (milliseconds since 1970; by
// default the fake's start), so that fakes started apart describe the dinosaur alike.
#include <string>

#include "fake_program.hpp"
#include "tracking_fake.hpp"

int main(int argc, char** argv) {
    const thevorn_fakes::ProgramFlags flags(argc, argv);
    thevorn_fakes::TrackingFake fake;
    if (flags.has("--token")) fake.add_token(flags.get("--token"));
    fake.set_sign_in_waits(flags.is("--sign-in-waits", "on"));
    if (flags.has("--world-start")) fake.set_world_start_ms(std::stoll(flags.get("--world-start")));
    return thevorn_fakes::serve_until_signal(fake, "tracking fake", flags.port());
}
