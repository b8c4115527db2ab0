/*
 * Words statuses for error texts and bodies for log lines; the latter goes through the sign-in
 * code's loggable_sign_in_error, so both share one set of rules.
 */
#include "corvanth/platform_answers.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "corvanth/platform_sign_in.hpp"

namespace thevorn_overlay_lib::corvanth {

std::string status_line(int status) {
    const auto phrase = base::http::reason_phrase(status);
    if (phrase.empty()) return fmt::format("{} <unknown status code>", status);
    return fmt::format("{} {}", status, phrase);
}

std::string loggable_body(std::string_view body) { return loggable_sign_in_error(body, {}); }

}  // namespace thevorn_overlay_lib::corvanth
