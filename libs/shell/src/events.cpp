/*
 * Accepts an event name made of Unicode letters, numbers and the four signs - / : _ and refuses an
 * empty one. The text is validated as UTF-8 first, because the GLib functions that step through it
 * rely on that.
 */
#include "shell/events.hpp"

#include <glib.h>

namespace shell {

bool is_valid_event_name(std::string_view name) {
    if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        return false;
    }
    const char* p = name.data();
    const char* end = name.data() + name.size();
    while (p < end) {
        gunichar c = g_utf8_get_char(p);
        // The step follows the character's own length, so a two-byte letter counts once.
        p = g_utf8_next_char(p);
        if (c == '-' || c == '/' || c == ':' || c == '_') continue;
        switch (g_unichar_type(c)) {
            case G_UNICODE_LOWERCASE_LETTER:
            case G_UNICODE_UPPERCASE_LETTER:
            case G_UNICODE_TITLECASE_LETTER:
            case G_UNICODE_MODIFIER_LETTER:
            case G_UNICODE_OTHER_LETTER:
            case G_UNICODE_DECIMAL_NUMBER:
            case G_UNICODE_LETTER_NUMBER:
            case G_UNICODE_OTHER_NUMBER:
                continue;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace shell
