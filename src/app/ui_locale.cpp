#include "app/ui_locale.hpp"

#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <locale.h>

namespace thevorn_overlay_lib::app {
namespace {

constexpr const char* kCategories[] = {"LC_CTYPE",   "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",
                                       "LC_MONETARY", "LC_PAPER",  "LC_NAME",      "LC_ADDRESS",
                                       "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

bool system_has_locale(const char* name) {
    locale_t made = newlocale(LC_MESSAGES_MASK, name, static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr)) return false;
    freelocale(made);
    return true;
}

}  // namespace

std::string interface_language(const base::Json& settings) {
    if (!settings.is_object()) return "es";
    auto it = settings.find("language");
    if (it == settings.end() || !it->is_string()) return "es";
    return it->get<std::string>() == "en" ? "en" : "es";
}

void apply_interface_language(std::string_view language, bool (*locale_exists)(const char* name)) {
    if (locale_exists == nullptr) locale_exists = system_has_locale;
    const bool english = language == "en";
    if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0') {
        const std::string kept = all;
        for (const char* category : kCategories) setenv(category, kept.c_str(), 1);
        unsetenv("LC_ALL");
    }
    // gettext reads LANGUAGE only when the messages locale is not plain "C"; C.UTF-8 is not.
    const char* candidates[] = {english ? "en_US.UTF-8" : "es_ES.UTF-8", "C.UTF-8"};
    for (const char* name : candidates) {
        if (locale_exists(name)) {
            setenv("LC_MESSAGES", name, 1);
            break;
        }
    }
    setenv("LANGUAGE", english ? "en" : "es", 1);
    // The system's error texts stay as the C library writes them untranslated ("Is a directory"):
    // they reach the pages and the logs as the program's own texts, whatever the interface
    // language. Only the C library's own catalogue is turned away; GTK's still translates.
    bindtextdomain("libc", "/dev/null");
}

}  // namespace thevorn_overlay_lib::app
