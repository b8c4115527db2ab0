#pragma once
// An answer's body as UTF-8 text, decoded by the charset its content type names.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace thevorn_overlay_lib::vornpilot {

// The charset parameter of a Content-Type value, lower-cased; none when absent.
std::optional<std::string> content_type_charset(std::string_view content_type);

// UTF-8 (no charset, "utf-8", "utf8", "us-ascii") passes with invalid sequences replaced; any
// other charset goes through iconv; an unknown one is read as UTF-8 (its label logged once).
base::Result<std::string> body_text(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace thevorn_overlay_lib::vornpilot
