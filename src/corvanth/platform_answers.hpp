#pragma once
// Small readers shared by the platform features: a status in its standard form for error texts,
// and an answer body made safe for a log line.
#include <string>
#include <string_view>

namespace thevorn_overlay_lib::corvanth {

// "502 Bad Gateway"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_line(int status);

// A body as it may stand inside a log line: cut to 512 bytes (never inside a UTF-8 sequence),
// control characters written as "\xNN", so an error page can neither flood the log nor forge
// lines in it.
std::string loggable_body(std::string_view body);

}  // namespace thevorn_overlay_lib::corvanth
