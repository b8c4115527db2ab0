#pragma once
// Key texts such as "Ctrl+Shift+M", "F8" or "mouse4" as the hotkey modifiers and the
// virtual-key code the platform's hotkey and key-state services take.
#include <cstdint>
#include <optional>
#include <string_view>

namespace thevorn_overlay_lib::app {

struct ParsedHotkey {
    std::uint32_t modifiers = 0;  // MOD_* bits, always with MOD_NOREPEAT
    std::uint32_t vk = 0;         // virtual-key code; mouse buttons are 1, 2, 4, 5, 6
    bool operator==(const ParsedHotkey&) const = default;
};

// Pieces between "+" are trimmed of Unicode white space and lower-cased; modifier words add
// their bit, named keys, "vkXX", single characters and "f1".."f24" set the key (the last one
// wins), anything else is skipped. No key, or a "+" without any modifier, answers none.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text);

}  // namespace thevorn_overlay_lib::app
