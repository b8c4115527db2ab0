// A stand-in for a new release of the program. It pads itself past the updater's minimum size,
// leaves "payload-started" beside itself, and reports a good start, unless UPDATE_PAYLOAD_MODE
// says "exit" (ends at once with code 3) or "silent" (never reports, sleeps a minute).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "update/relaunch.hpp"

extern "C" {
__attribute__((used)) const char thevorn_update_payload_padding[1100000] = {1};
}

int main() {
    const char* mode = std::getenv("UPDATE_PAYLOAD_MODE");
    if (mode != nullptr && std::strcmp(mode, "exit") == 0) return 3;
    if (mode != nullptr && std::strcmp(mode, "silent") == 0) {
        ::sleep(60);
        return 0;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::ofstream(self.parent_path() / "payload-started") << ::getpid() << '\n';
    thevorn_overlay_lib::update::report_good_start();
    return 0;
}
