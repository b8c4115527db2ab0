// Any bytes through the imagery check: accepted only for a PNG header of 2500 by 2500.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapdata/imagery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto checked = thevorn_overlay_lib::mapdata::check_imagery_png(bytes);
    if (checked) {
        // Signature, chunk length, chunk type, width and height take 8 + 4 + 4 + 4 + 4 = 24 bytes,
        // so the size test also keeps the reads below in range.
        if (size < 24 || bytes.substr(12, 4) != "IHDR") std::abort();
        // Big-endian width: 0x09C4 = 9 * 256 + 196 = 2500. Where char is signed, the uncast 0xC4
        // would never compare equal.
        if (bytes[16] != 0 || bytes[17] != 0 || bytes[18] != 0x09 || bytes[19] != static_cast<char>(0xC4)) std::abort();
    } else if (checked.error().empty()) {
        std::abort();
    }
    (void)thevorn_overlay_lib::mapdata::is_plain_header_text(bytes);
    return 0;
}
