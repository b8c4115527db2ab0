// A stand-in for the user's web browser in the demo: BROWSER points here, so the sign-in address
// the program opens comes to this program. It asks for the address as a browser would, follows
// the platform's redirects within its origin, and when the platform sends it on to the
// program's own link scheme it starts the program with that link, as a desktop starts the
// registered handler of a scheme. The running program takes the link from that second start.
//
//   thevorn-demo-browser URL        (the program: THEVORN_DEMO_PROGRAM)
//
// The link carries a one-time sign-in code, so neither it nor the address is ever printed.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.hpp"

extern char** environ;

namespace {

constexpr std::string_view kProgramScheme = "thevornzandri-map://";

int fail(const std::string& text) {
    std::fprintf(stderr, "demo browser: %s\n", text.c_str());
    return 1;
}

// Starts the program with the link and waits for that start to hand it over.
int hand_to_program(const std::string& program, std::string link) {
    std::string name = program;
    std::vector<char*> argv{name.data(), link.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return fail("cannot start " + program);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return fail("lost the program start");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: thevorn-demo-browser URL");
    const char* program = std::getenv("THEVORN_DEMO_PROGRAM");
    if (program == nullptr || *program == '\0') return fail("THEVORN_DEMO_PROGRAM names no program");
    const std::string url = argv[1];
    if (auto allowed = base::http::check_url_allowed(url); !allowed) return fail(allowed.error());

    base::http::ClientOptions options;
    options.user_agent = "thevorn-demo-browser";
    options.timeout = std::chrono::seconds(20);
    // A redirect to the program's scheme is another origin: it comes back as the answer.
    options.same_origin_redirects = true;
    auto client = base::http::Client::create(options);
    if (!client) return fail(client.error());
    auto answer = client->get(url);
    if (!answer) return fail(answer.error());
    const auto location = answer->header("Location");
    if (answer->status < 300 || answer->status > 399 || !location) {
        return fail("the sign-in page answered " + std::to_string(answer->status) + " for " +
                    base::http::redact_url(url) + " without sending on to the program");
    }
    if (!location->starts_with(kProgramScheme)) {
        return fail("the sign-in page sent on to another site: " + base::http::redact_url(*location));
    }
    std::fprintf(stderr, "demo browser: followed the sign-in at %s; handing the link to the program\n",
                 base::http::redact_url(url).c_str());
    return hand_to_program(program, *location);
}
