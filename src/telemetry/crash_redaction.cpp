#include "telemetry/crash_redaction.hpp"

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/held_secrets.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::telemetry {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

// One scrubbing rule: matches are replaced by `keep` groups followed by the replacement.
struct Rule {
    base::Regex regex;
    std::size_t keep_groups;  // groups 1..keep_groups are copied before the replacement
    std::string_view replacement;
};

base::Regex compile(std::string_view pattern) {
    auto regex = base::Regex::compile(pattern);
    // The patterns are constants of this file; a failure is a fault of the program.
    if (!regex) std::abort();
    return std::move(*regex);
}

const std::vector<Rule>& secret_rules() {
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> list;
        // Header lines carrying credentials: everything after the colon up to the line's end.
        list.push_back({compile(R"((?i)\b((?:set-)?cookie|authorization|x-telemetry-key)\s*:[^\r\n]*)"), 1, ": [redacted]"});
        list.push_back({compile(R"((?i)\b(bearer)\s+[A-Za-z0-9._~+/=-]+)"), 1, " [redacted]"});
        // JSON Web Tokens: three base64url parts, the first an encoded JSON object.
        list.push_back({compile(R"(\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"), 0, kRedacted});
        // Queries and fragments of links (sign-in codes travel there).
        list.push_back({compile(R"((?i)(\b[a-z][a-z0-9+.-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"), 1, "?[redacted]"});
        // name=value, name: value, "name": "value" for the names that hold secrets, also with a
        // prefix joined by "_" or "-" (overlay_token, x-auth-token).
        list.push_back({compile(R"((?i)\b((?:[a-z0-9]+[_-])*(?:token|code|cookies?|session(?:id)?|passw(?:or)?d|pwd|secret|api[_-]?key|key))("?\s*[:=]\s*"?)[^\s"'&,;})\[\]]+)"),
                        2, kRedacted});
        // The same names in camelCase (accessToken, refreshToken, clientSecret, apiKey, authCode).
        // Case-sensitive, so that "statusCode" or "keyCode" stay readable.
        list.push_back({compile(R"(\b([a-z][A-Za-z0-9]*(?:Token|Secret|Password|Passwd|Pwd|Key|Cookies?|Session(?:Id|ID)?)|(?:[a-z][A-Za-z0-9]*)?(?:[Aa]uth|[Ll]ogin|[Ss]ign[Ii]n|[Aa]uthorization|[Vv]erification)Code)("?\s*[:=]\s*"?)[^\s"'&,;})\[\]]+)"),
                        2, kRedacted});
        // E-mail addresses.
        list.push_back({compile(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})"), 0, kRedacted});
        return list;
    }();
    return rules;
}

const base::Regex& windows_profile_pattern() {
    static const base::Regex regex = compile(R"((?i)[a-z]:[\\/]users[\\/][^\\/:*?"<>|\r\n]+)");
    return regex;
}

const base::Regex& unix_home_pattern() {
    // Only a path that starts there: "/opt/home/x" is no profile folder.
    static const base::Regex regex = compile(R"((^|[^A-Za-z0-9._~/-])/home/[^\\/:*?"<>|\r\n]+)");
    return regex;
}

std::string apply(std::string_view text, const base::Regex& regex, std::size_t keep_groups,
                  std::string_view replacement) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : regex.find_all(text)) {
        out.append(text.substr(copied, match.begin - copied));
        for (std::size_t g = 1; g <= keep_groups; ++g) {
            if (g < match.groups.size() && match.groups[g]) out.append(*match.groups[g]);
        }
        out.append(replacement);
        copied = match.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string replace_exact(std::string_view text, std::string_view value, std::string_view replacement) {
    if (value.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (auto at = text.find(value); at != std::string_view::npos; at = text.find(value, copied)) {
        out.append(text.substr(copied, at - copied));
        out.append(replacement);
        copied = at + value.size();
    }
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

RedactionContext redaction_context_from_environment() {
    RedactionContext context;
    context.home = env_text("HOME").value_or("");
    auto user = env_text("USERNAME");
    if (!user) user = env_text("USER");
    context.username = user.value_or("");
    context.secrets = base::held_secrets();
    return context;
}

std::string redact_user_paths(std::string_view text, const RedactionContext& context) {
    std::string out(text);
    // Exact secrets first, before any rule can cut one into pieces no longer recognisable.
    for (const auto& secret : context.secrets) out = replace_exact(out, secret, kRedacted);
    for (const auto& rule : secret_rules()) out = apply(out, rule.regex, rule.keep_groups, rule.replacement);
    out = apply(out, windows_profile_pattern(), 0, "%USERPROFILE%");
    // HOME itself (it may lie outside /home); "/" or a one-letter folder would mangle every path.
    if (context.home.size() >= 3) out = replace_exact(out, context.home, "%USERPROFILE%");
    out = apply(out, unix_home_pattern(), 1, "%USERPROFILE%");
    if (context.username.size() >= 3) out = replace_exact(out, context.username, "%USERNAME%");
    return out;
}

std::string redact_user_paths(std::string_view text) {
    return redact_user_paths(text, redaction_context_from_environment());
}

}  // namespace thevorn_overlay_lib::telemetry
