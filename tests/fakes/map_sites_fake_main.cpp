// The map sites fake as a program of its own, for the demo: serves the default content, with map-like basemap tiles, on
// 127.0.0.1 until interrupted and prints the origin to export as THEVORN_*_URL.
#include <cstdlib>
#include <string>

#include "fake_program.hpp"
#include "map_sites_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    std::uint32_t tile_size = 780;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port") port = std::atoi(argv[i + 1]);
        if (flag == "--tile-size") tile_size = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    }
    thevorn_fakes::MapSitesFake fake;
    fake.load_default_content(tile_size);
    fake.load_map_pictures(tile_size);
    return thevorn_fakes::serve_until_signal(fake, "map sites fake", port);
}
