#pragma once
// The framework's own commands that pages call as "plugin:<plugin>|<command>", one handler
// each. The permission check has already passed when a handler runs.
#include <string_view>

#include "shell/app.hpp"

namespace shell::plugins {

using Handler = void (*)(App& app, const Invocation& call, const Responder& responder);

// The handler of "<plugin>|<command>", or nullptr when the framework has none.
Handler find(std::string_view key);

}  // namespace shell::plugins
