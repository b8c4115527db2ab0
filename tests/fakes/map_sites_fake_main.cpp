// The map sites fake as a program of its own, for the demo: serves the default content, with
// map-like basemap tiles ("--tile-size", 780 px by default), on 127.0.0.1 until interrupted and
// prints the origin to export as THEVORN_*_URL.
#include <cstdint>
#include <cstdlib>

#include "fake_program.hpp"
#include "map_sites_fake.hpp"

int main(int argc, char** argv) {
    const thevorn_fakes::ProgramFlags flags(argc, argv);
    const auto tile_size = static_cast<std::uint32_t>(std::atoi(flags.get("--tile-size", "780").c_str()));
    thevorn_fakes::MapSitesFake fake;
    fake.load_default_content(tile_size);
    fake.load_map_pictures(tile_size);
    return thevorn_fakes::serve_until_signal(fake, "map sites fake", flags.port());
}
