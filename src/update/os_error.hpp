#pragma once
#include <string>
#include <system_error>

namespace thevorn_overlay_lib::update {

// The system's text for an errno value.
inline std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace thevorn_overlay_lib::update
