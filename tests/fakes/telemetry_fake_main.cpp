// The telemetry fake as a program of its own, for the demo: prints its origin, then every crash
// report it receives (the body as sent, and whether the key header came with it; never its
// value), until interrupted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_program.hpp"
#include "telemetry_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
    }
    thevorn_fakes::TelemetryFake fake;
    fake.on_request([](const thevorn_fakes::TelemetryRequest& request) {
        std::printf("telemetry fake: %s%s %s\n", request.path.c_str(),
                    request.headers.count("x-telemetry-key") != 0 ? " (key)" : " (no key)", request.body.c_str());
        std::fflush(stdout);
    });
    return thevorn_fakes::serve_until_signal(fake, "telemetry fake", port);
}
