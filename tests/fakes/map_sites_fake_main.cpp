// The map sites fake as a program of its own, for the demo: serves the default content on
// 127.0.0.1 until interrupted and prints the origin to export as THEVORN_*_URL.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "map_sites_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    std::uint32_t tile_size = 780;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port") port = std::atoi(argv[i + 1]);
        if (flag == "--tile-size") tile_size = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    thevorn_fakes::MapSitesFake fake;
    fake.load_default_content(tile_size);
    if (!fake.start(port)) {
        std::fprintf(stderr, "map sites fake: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%s\n", fake.origin().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    fake.stop();
    return 0;
}
