// Any bytes through parse_hotkey: no crash, and a result always carries the no-repeat flag, only
// known modifier bits and a key code that fits the grammar (a byte, a function key or a scalar).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/hotkeys/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = thevorn_overlay_lib::app::parse_hotkey(text);
    if (!parsed) return 0;
    if ((parsed->modifiers & 0x4000) == 0 || (parsed->modifiers & ~0x400Fu) != 0) std::abort();
    if (parsed->vk > 0x10FFFF) std::abort();
    if (text.find('+') != std::string_view::npos && parsed->modifiers == 0x4000) std::abort();
    return 0;
}
