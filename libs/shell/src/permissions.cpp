/*
 * Decides from a PermissionTable whether a window may call a plugin command and whether an address
 * may be opened. In both checks a deny entry wins over an allow entry, and what no allow entry
 * covers is refused.
 */
#include "shell/permissions.hpp"

#include <fmt/format.h>

namespace shell {

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
    constexpr std::string_view kPrefix = "plugin:";
    if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    auto bar = name.find('|');
    // "plugin:log|write" splits into "log" and "write". With the bar missing, first or last, the
    // whole rest goes into the first field and the second stays empty.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) {
        return PluginCommand{std::string(name), std::string()};
    }
    return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

base::Status check_plugin_command(const PermissionTable& table, std::string_view window_label,
                                  std::string_view key) {
    for (auto denied : table.denied) {
        if (denied == key) return base::fail(fmt::format("{} not allowed: command denied", key));
    }
    // Separates the two refusals below: no rule for the key, or a rule but a window outside the
    // list, which all rules share.
    bool known = false;
    for (const auto& rule : table.allowed) {
        if (rule.key != key) continue;
        known = true;
        for (auto window : table.windows) {
            if (window == window_label) return base::ok();
        }
    }
    if (!known) return base::fail(fmt::format("{} not allowed: no permission grants it", key));
    return base::fail(fmt::format("{} not allowed on window \"{}\"", key, window_label));
}

// The pattern must cover the whole address, and case counts. A star matches a run of any
// characters, slashes and the empty run included.
bool url_pattern_matches(std::string_view pattern, std::string_view url) {
    // Iterative glob with backtracking to the last star: linear enough for short patterns.
    std::size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
    while (u < url.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character: "a*bc" on "abbc" fails at the
            // second b, retries from there and matches.
            p = star + 1;
            u = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

base::Status check_opener_url(const PermissionTable& table, std::string_view url) {
    for (auto denied : table.opener_deny) {
        if (url_pattern_matches(denied, url)) return base::fail(fmt::format("Not allowed to open url {}", url));
    }
    for (auto allowed : table.opener_allow) {
        if (url_pattern_matches(allowed, url)) return base::ok();
    }
    return base::fail(fmt::format("Not allowed to open url {}", url));
}

}  // namespace shell
