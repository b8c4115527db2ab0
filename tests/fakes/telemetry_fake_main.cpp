// The telemetry fake as a program of its own, for the demo: prints its origin, then every crash
// report it receives (the body as sent, and whether the key header came with it; never its
// value), until interrupted.
#include "fake_program.hpp"
#include "telemetry_fake.hpp"

int main(int argc, char** argv) {
    const thevorn_fakes::ProgramFlags flags(argc, argv);
    thevorn_fakes::TelemetryFake fake;
    fake.on_request([](const thevorn_fakes::FakeRequest& request) {
        thevorn_fakes::print_line("telemetry fake: " + request.path +
                                  (request.has_header("x-telemetry-key") ? " (key) " : " (no key) ") + request.body);
    });
    return thevorn_fakes::serve_until_signal(fake, "telemetry fake", flags.port());
}
