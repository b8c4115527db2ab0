// The update site as a program of its own, for the demo: offers the executable given with
// "--exe PATH" as version "--latest" (default 0.2.115), once. Prints its origin (for
// THEVORN_PLATFORM_URL) and then the public key of the key pair it made at start (for
// THEVORN_UPDATE_PUBLIC_KEY), one per line, and serves until interrupted.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "update_site.hpp"

int main(int argc, char** argv) {
    int port = 0;
    std::string exe;
    std::string latest = "0.2.115";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port") port = std::atoi(argv[i + 1]);
        if (flag == "--exe") exe = argv[i + 1];
        if (flag == "--latest") latest = argv[i + 1];
    }
    std::ifstream in(exe, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "update site: cannot read --exe %s\n", exe.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    thevorn_fakes::UpdateSite site;
    if (!site.start(port)) {
        std::fprintf(stderr, "update site: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    site.offer(latest, "0.2.0", std::move(bytes));
    site.offer_once(true);
    std::printf("%s\n%s\n", site.origin().c_str(), site.signer().public_key_base64().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    site.stop();
    return 0;
}
