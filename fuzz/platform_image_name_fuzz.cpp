// Any /proc/PID/cmdline bytes through the image-name reader: no crash, the name is a suffix of
// the first argument and holds no separator or NUL.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/processes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), std::min(size, platform::kCmdlineReadLimit));
    const auto name = platform::image_name_from_cmdline(bytes);
    const auto first = bytes.substr(0, bytes.find('\0'));
    if (name.size() > first.size() || first.substr(first.size() - name.size()) != name) std::abort();
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) std::abort();
    return 0;
}
