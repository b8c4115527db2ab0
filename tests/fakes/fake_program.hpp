#pragma once
// A loopback fake as a program of its own, for the demo: binds 127.0.0.1 (port 0 picks a free
// one), prints its origin for the caller to export and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdio>

namespace thevorn_fakes {

template <class Fake>
int serve_until_signal(Fake& fake, const char* name, int port) {
    // Blocked before the server's threads start, so only sigwait below sees the signal.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (!fake.start(port)) {
        std::fprintf(stderr, "%s: cannot bind 127.0.0.1:%d\n", name, port);
        return 1;
    }
    std::printf("%s\n", fake.origin().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    fake.stop();
    return 0;
}

}  // namespace thevorn_fakes
