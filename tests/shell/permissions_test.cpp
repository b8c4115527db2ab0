/*
 * Checks the permission rules against one shared table: which window label may run which plugin
 * command, how a command name splits into plugin and command, and which addresses may be opened.
 * The checks are called directly, without an app or a window. The expected results depend on the
 * rules in that table, so changing it can change the outcome here.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include "test_context.hpp"

namespace {

const auto& table = shell_test::kPermissions;

TEST(Permissions, RulesNameTheCommandAndTheWindow) {
    struct Case {
        const char* label;
        const char* key;
        bool allowed;
    };
    const Case cases[] = {
        {"minimap", "plugin:window|show", true},
        {"minimap", "plugin:window|hide", false},  // granted and denied: the denial wins
        {"minimap", "plugin:window|close", false},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:deep-link|get_current", false},
        {"hud", "plugin:event|listen", true},
        {"vornpilot-login", "plugin:event|listen", false},
        {"other", "plugin:window|show", false},
        {"clock", "plugin:opener|open_url", true},
        {"Main", "plugin:event|listen", false},  // labels are literal
    };
    // A result with a value means allowed; a refusal carries its text in error().
    for (const auto& c : cases) {
        EXPECT_EQ(shell::check_plugin_command(table, c.label, c.key).has_value(), c.allowed)
            << c.label << " " << c.key;
    }
    // The refusal text must name the command, and for a window without the permission its quoted
    // label too. Both pairs are refused in the cases above, so error() is there to read.
    auto refused = shell::check_plugin_command(table, "main", "plugin:process|exit");
    EXPECT_NE(refused.error().find("plugin:process|exit"), std::string::npos);
    auto elsewhere = shell::check_plugin_command(table, "other", "plugin:window|show");
    EXPECT_NE(elsewhere.error().find("\"other\""), std::string::npos);
    // An empty table refuses everything.
    EXPECT_FALSE(shell::check_plugin_command(shell::PermissionTable{}, "main", "plugin:event|listen"));
}

TEST(Permissions, SplitsPluginNames) {
    auto split = shell::split_plugin_command("plugin:event|listen");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->plugin, "event");
    EXPECT_EQ(split->command, "listen");
    // Without the "plugin:" prefix, matched by case, there is nothing to split.
    EXPECT_FALSE(shell::split_plugin_command("get_settings"));
    EXPECT_FALSE(shell::split_plugin_command("Plugin:event|listen"));
}

TEST(Permissions, OpenerScope) {
    for (const char* url : {"https://example.org/", "https://anything.example/path?q=1", "http://a.b/",
                            "mailto:x@y.z", "tel:+3400"}) {
        EXPECT_TRUE(shell::check_opener_url(table, url)) << url;
    }
    // Other https addresses pass above while blocked.example does not, so a broad allowance does
    // not override a denial.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", "", "smb://host/share",
                            "https://blocked.example/page"}) {
        EXPECT_FALSE(shell::check_opener_url(table, url)) << url;
    }
    EXPECT_TRUE(shell::url_pattern_matches("https://*.paypal.com/*", "https://www.paypal.com/x"));
    // The star needs a dot before "paypal.com" and a slash after it; this host has neither, so a
    // lookalike domain does not match.
    EXPECT_FALSE(shell::url_pattern_matches("https://*.paypal.com/*", "https://paypal.com.evil/x"));
}

}  // namespace
