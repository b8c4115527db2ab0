#pragma once
// Which window may call which plugin command: one table of allowed command keys with their
// window labels, and the URL scope of the opener. Program commands are never checked.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace shell {

struct CommandRule {
    std::string_view key;  // "plugin:window|show"
    int scope = 0;         // 0: none; otherwise a command-scope number
};

// The application's table; the spans point at data that outlives the application.
struct PermissionTable {
    std::span<const std::string_view> windows;  // literal window labels
    std::span<const CommandRule> allowed;
    std::span<const std::string_view> denied;
    std::span<const std::string_view> opener_allow;  // URL patterns, "*" matches any run
    std::span<const std::string_view> opener_deny;
};

// "plugin:event|listen" -> {"event", "listen"}; nothing for other names.
struct PluginCommand {
    std::string plugin;
    std::string command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// Allowed when a rule of the key names the calling window's label and no denial matches.
base::Status check_plugin_command(const PermissionTable& table, std::string_view window_label,
                                  std::string_view key);

// Glob match where '*' stands for any run of characters (also empty).
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// The opener's scope: some allowed pattern matches and no denied one does.
base::Status check_opener_url(const PermissionTable& table, std::string_view url);

}  // namespace shell
