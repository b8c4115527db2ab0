// The update manifest reader and the version parser on any bytes: never crashes, and whatever
// reads as a manifest gives a status with consistent flags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifest.hpp"
#include "update/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace thevorn_overlay_lib::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto numbers = parse_version(text);
    if (version_less_than(text, text)) std::abort();
    (void)numbers;
    if (auto manifest = read_version_manifest(text)) {
        const auto status = status_from_manifest(*manifest);
        if (status.update_required && !status.update_available) std::abort();
        if (manifest->sha256 && manifest->sha256->size() != 64) std::abort();
        (void)write_update_status(status).dump();
    }
    return 0;
}
