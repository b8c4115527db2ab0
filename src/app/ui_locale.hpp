#pragma once
// GTK's and WebKit's own strings (the yes/no box's buttons, the file input, script dialogs)
// follow the interface language. Their message catalogue is chosen through the environment,
// so this runs before GTK starts and before any web process is spawned; a change of language
// reaches those strings at the next start (the pages relabel what they can at once).
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace thevorn_overlay_lib::app {

// The interface language of a settings tree: "en" for English, "es" otherwise (the default).
std::string interface_language(const base::Json& settings);

// Sets LANGUAGE and LC_MESSAGES for `language` ("es" or "en"), leaving every other locale
// category as the environment had it: a value of LC_ALL is spread over the categories, since
// LC_ALL would override LC_MESSAGES. `locale_exists` tells whether a locale name can be used.
void apply_interface_language(std::string_view language, bool (*locale_exists)(const char* name) = nullptr);

}  // namespace thevorn_overlay_lib::app
