// The update site as a program of its own, for the demo and the end-to-end tests: offers the
// executable given with "--exe PATH" as version "--latest" (default 0.2.115), once. Prints its
// origin (for THEVORN_PLATFORM_URL) and then the public key of the key pair it made at start
// (for THEVORN_UPDATE_PUBLIC_KEY), one per line, and serves until interrupted.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fake_program.hpp"
#include "update_site.hpp"

int main(int argc, char** argv) {
    const thevorn_fakes::ProgramFlags flags(argc, argv);
    const std::string exe = flags.get("--exe");
    std::ifstream in(exe, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "update site: cannot read --exe %s\n", exe.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    thevorn_fakes::UpdateSite site;
    site.offer(flags.get("--latest", "0.2.115"), "0.2.0", std::move(bytes));
    site.offer_once(true);
    return thevorn_fakes::serve_until_signal(site, "update site", flags.port(), {site.signer().public_key_base64()});
}
