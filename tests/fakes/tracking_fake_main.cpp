// The tracking fake as a program of its own, for the demo: serves on 127.0.0.1 until
// interrupted and prints the origin to export as THEVORN_TRACKING_URL (and
// THEVORN_TRANSLATE_URL). "--token T" adds a token the overlay API accepts besides
// thevorn_fakes::kTrackingToken; "--sign-in-waits on" has the Steam page wait for a click.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_program.hpp"
#include "tracking_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    thevorn_fakes::TrackingFake fake;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--token") fake.add_token(argv[i + 1]);
        if (std::string(argv[i]) == "--sign-in-waits") fake.set_sign_in_waits(std::string(argv[i + 1]) == "on");
    }
    return thevorn_fakes::serve_until_signal(fake, "tracking fake", port);
}
