#pragma once
// The one table from Windows virtual-key codes to X keysyms and pointer buttons.
#include <cstdint>
#include <vector>

namespace platform::x11 {

using KeySymbol = unsigned long;  // an X KeySym

// The keysyms a virtual key stands for (the left and right key of a modifier, both); empty for
// mouse buttons and codes nothing stands for. Codes outside the table go through the keysym of
// the character with that code point.
std::vector<KeySymbol> vk_keysyms(std::uint32_t vk);
// The X pointer button of a mouse virtual key (1 left, 3 right, 2 middle, 8 and 9 the side
// buttons), or 0.
unsigned vk_button(std::uint32_t vk);
// MOD_* bits as X modifier masks (Alt is Mod1, Win is Mod4).
unsigned x_modifier_mask(std::uint32_t modifiers);

}  // namespace platform::x11
