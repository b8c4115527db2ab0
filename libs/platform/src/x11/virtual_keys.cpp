/*
 * Translates Windows virtual-key codes, mouse codes and MOD_* bits into their X counterparts by
 * fixed rules, without asking the X server about its keyboard layout.
 */
#include "virtual_keys.hpp"

#include "platform/hotkeys.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

namespace platform::x11 {

// The order of the steps decides between meanings: 0x25 is the Left key from the switch and not
// "%", and 0x70 is F1 and not "p", because the character rule comes last.
std::vector<KeySymbol> vk_keysyms(std::uint32_t vk) {
    // Letters give the lower-case keysym, the one of the unshifted key: "C" (0x43) becomes XK_c.
    if (vk >= 'A' && vk <= 'Z') return {static_cast<KeySymbol>(XK_a + (vk - 'A'))};
    if (vk >= '0' && vk <= '9') return {static_cast<KeySymbol>(XK_0 + (vk - '0'))};
    // The codes run from F1 to F24 without a gap, as do the keysyms: 0x74 becomes XK_F5.
    if (vk >= 0x70 && vk <= 0x87) return {static_cast<KeySymbol>(XK_F1 + (vk - 0x70))};
    switch (vk) {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_XBUTTON1:
    case VK_XBUTTON2: return {};
    case 0x08: return {XK_BackSpace};
    case 0x09: return {XK_Tab};
    case 0x0D: return {XK_Return};
    case 0x1B: return {XK_Escape};
    case 0x20: return {XK_space};
    case 0x21: return {XK_Prior};
    case 0x22: return {XK_Next};
    case 0x23: return {XK_End};
    case 0x24: return {XK_Home};
    case 0x25: return {XK_Left};
    case 0x26: return {XK_Up};
    case 0x27: return {XK_Right};
    case 0x28: return {XK_Down};
    case 0x2D: return {XK_Insert};
    case 0x2E: return {XK_Delete};
    case 0xBB: return {XK_equal};  // the key that carries "+" on US layouts
    case 0xBD: return {XK_minus};
    case VK_SHIFT: return {XK_Shift_L, XK_Shift_R};
    case VK_CONTROL: return {XK_Control_L, XK_Control_R};
    case VK_MENU: return {XK_Alt_L, XK_Alt_R};
    case VK_LWIN: return {XK_Super_L};
    case VK_RWIN: return {XK_Super_R};
    case 0xA0: return {XK_Shift_L};
    case 0xA1: return {XK_Shift_R};
    case 0xA2: return {XK_Control_L};
    case 0xA3: return {XK_Control_R};
    case 0xA4: return {XK_Alt_L};
    case 0xA5: return {XK_Alt_R};
    default: break;
    }
    // Characters: Latin-1 keysyms equal their code points, the rest are 0x01000000 + code point.
    if ((vk >= 0x21 && vk <= 0x7E) || (vk >= 0xA0 && vk <= 0xFF)) return {static_cast<KeySymbol>(vk)};
    // The euro sign, 0x20AC, becomes 0x010020AC; 0x10FFFF is the last Unicode code point.
    if (vk > 0xFF && vk <= 0x10FFFF) return {static_cast<KeySymbol>(0x01000000 + vk)};
    return {};
}

// X numbers the middle button 2 and the right one 3, and by convention uses 4 to 7 for scrolling,
// so the side buttons start at 8.
unsigned vk_button(std::uint32_t vk) {
    switch (vk) {
    case VK_LBUTTON: return 1;
    case VK_RBUTTON: return 3;
    case VK_MBUTTON: return 2;
    case VK_XBUTTON1: return 8;
    case VK_XBUTTON2: return 9;
    default: return 0;
    }
}

// Bits other than these four are ignored. Mod1 for Alt and Mod4 for Win are the usual X
// assignment, not looked up on the server.
unsigned x_modifier_mask(std::uint32_t modifiers) {
    unsigned mask = 0;
    if (modifiers & MOD_ALT) mask |= Mod1Mask;
    if (modifiers & MOD_CONTROL) mask |= ControlMask;
    if (modifiers & MOD_SHIFT) mask |= ShiftMask;
    if (modifiers & MOD_WIN) mask |= Mod4Mask;
    return mask;
}

}  // namespace platform::x11
