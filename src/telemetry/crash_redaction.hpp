#pragma once
// Scrubbing of crash-report texts before they are kept or sent: the user's profile folder and
// account name, and every secret-shaped value (sign-in codes in links, bearer tokens, JWTs,
// token/code/cookie/password/key values, Cookie and Authorization lines, the secrets the
// program holds).
#include <string>
#include <string_view>
#include <vector>

namespace thevorn_overlay_lib::telemetry {

struct RedactionContext {
    std::string home;      // HOME
    std::string username;  // USERNAME, else USER
    std::vector<std::string> secrets;
};

// From the environment and the process's held secrets.
RedactionContext redaction_context_from_environment();

// The whole scrub. Profile folders ("C:\Users\name", "/home/name", HOME) become
// "%USERPROFILE%", the account name (3 bytes or more) "%USERNAME%", secrets "[redacted]".
std::string redact_user_paths(std::string_view text, const RedactionContext& context);
std::string redact_user_paths(std::string_view text);

}  // namespace thevorn_overlay_lib::telemetry
