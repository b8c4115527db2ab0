#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

const auto& table = shell::app_permissions();

TEST(Permissions, TableHoldsTheResolvedCapability) {
    std::set<std::string_view> keys;
    for (const auto& rule : table.allowed) keys.insert(rule.key);
    EXPECT_EQ(keys.size(), 102u);
    EXPECT_EQ(table.windows.size(), 6u);
}

TEST(Permissions, WindowAndProcessCommands) {
    struct Case {
        const char* label;
        const char* key;
        bool allowed;
    };
    const Case cases[] = {
        {"minimap", "plugin:window|show", true},
        {"minimap", "plugin:window|hide", true},
        {"minimap", "plugin:window|set_focus", true},
        {"minimap", "plugin:window|close", false},
        {"minimap", "plugin:window|set_size", false},
        {"minimap", "plugin:window|maximize", false},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:deep-link|get_current", false},
        {"main", "plugin:updater|check", false},
        {"hud", "plugin:event|listen", true},
        {"vornpilot-login", "plugin:event|listen", false},
        {"other", "plugin:window|show", false},
        {"tabbar", "plugin:opener|open_url", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::check_plugin_command(table, c.label, c.key).has_value(), c.allowed)
            << c.label << " " << c.key;
    }
    auto refused = shell::check_plugin_command(table, "main", "plugin:process|exit");
    EXPECT_NE(refused.error().find("plugin:process|exit"), std::string::npos);
}

TEST(Permissions, SplitsPluginNames) {
    auto split = shell::split_plugin_command("plugin:event|listen");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->plugin, "event");
    EXPECT_EQ(split->command, "listen");
    EXPECT_FALSE(shell::split_plugin_command("get_settings"));
    EXPECT_FALSE(shell::split_plugin_command("Plugin:event|listen"));
}

TEST(Permissions, OpenerScope) {
    for (const char* url : {"https://example.org/", "https://anything.example/path?q=1", "http://a.b/",
                            "mailto:x@y.z", "tel:+3400"}) {
        EXPECT_TRUE(shell::check_opener_url(table, url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", "", "smb://host/share"}) {
        EXPECT_FALSE(shell::check_opener_url(table, url)) << url;
    }
    EXPECT_TRUE(shell::url_pattern_matches("https://*.paypal.com/*", "https://www.paypal.com/x"));
    EXPECT_FALSE(shell::url_pattern_matches("https://*.paypal.com/*", "https://paypal.com.evil/x"));
}

}  // namespace
