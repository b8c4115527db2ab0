/*
 * Pins down what the application hands to the shell: the permission table, the generated context
 * with its identity, page settings and window icon, and the origins of the two outside services.
 * The permission tests put the shell's checks to one shared table. The context tests generate a
 * fresh context, and one of them starts it on the headless backend and asks through the plugin
 * commands. The origin tests change the process environment through a scope guard before calling
 * into the application, because the origins follow those variables.
 */
#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "app/command_binding.hpp"
#include "headless_app.hpp"
#include "shell/headless/backend.hpp"
#include "shell/permissions.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;

// A reference, not a copy: a later test compares the address of the generated context's rules with
// the address of these, so both must view the same storage.
const auto& table = app::app_permissions();

TEST(AppPermissions, TableHoldsTheResolvedCapability) {
    // The set folds repeated keys together, so 102 counts distinct commands and not rules; a
    // second rule for a known key would leave it unchanged.
    std::set<std::string_view> keys;
    for (const auto& rule : table.allowed) keys.insert(rule.key);
    EXPECT_EQ(keys.size(), 102u);
    // The six windows and the voice host's page.
    EXPECT_EQ(table.windows.size(), 7u);
}

TEST(AppPermissions, WindowAndProcessCommands) {
    struct Case {
        const char* label;
        const char* key;
        bool allowed;
    };
    // The answer depends on the pair of label and command. "plugin:event|listen" passes for hud
    // and fails for vornpilot-login, and "plugin:window|show" passes for minimap but fails for a
    // label the table does not know.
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
        {"voice", "plugin:event|emit", true},
        {"vornpilot-login", "plugin:event|listen", false},
        {"other", "plugin:window|show", false},
        {"tabbar", "plugin:opener|open_url", true},
    };
    for (const auto& c : cases) {
        // The check returns a value when the command is allowed and an error text when it is
        // refused, so has_value() is the verdict.
        EXPECT_EQ(shell::check_plugin_command(table, c.label, c.key).has_value(), c.allowed)
            << c.label << " " << c.key;
    }
    // The refusal has to name the command; the rest of its wording is left free.
    auto refused = shell::check_plugin_command(table, "main", "plugin:process|exit");
    EXPECT_NE(refused.error().find("plugin:process|exit"), std::string::npos);
}

TEST(AppPermissions, OpenerScope) {
    // The scheme decides here: unrelated hosts pass over http and https, and so do mailto and tel,
    // which have no host at all.
    for (const char* url : {"https://example.org/", "https://anything.example/path?q=1", "http://a.b/",
                            "mailto:x@y.z", "tel:+3400"}) {
        EXPECT_TRUE(shell::check_opener_url(table, url)) << url;
    }
    // An empty address has no scheme and is refused like the schemes outside the scope.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", "", "smb://host/share"}) {
        EXPECT_FALSE(shell::check_opener_url(table, url)) << url;
    }
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string before the variable is touched, because setenv or unsetenv may
        // invalidate the pointer that getenv returned. A null result leaves old_ empty, which
        // records that the variable was not set.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back the earlier state, and a variable that was unset is removed again instead of being
    // left as an empty string. Nested guards on one name unwind correctly because locals are
    // destroyed in reverse order.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Kept as a pointer, so the name must outlive the guard; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AppContext, IdentityPagesAndIconComeFromTheApplication) {
    auto context = app::generated_context(shell::AssetTable(), "/tmp/local/TheVornZandriOverlay");
    EXPECT_EQ(context.product_name, "The Vorn Zandri Overlay");
    EXPECT_EQ(context.version, "0.2.114");
    EXPECT_EQ(context.identifier, "com.thevornzandri.map-overlay");
    // The context itself declares just the main window, while the page settings below name seven
    // labels.
    ASSERT_EQ(context.windows.size(), 1u);
    EXPECT_EQ(context.windows[0].label, "main");
    EXPECT_EQ(context.pages.scheme, "thevorn");
    EXPECT_EQ(context.pages.message_handler, "thevorn");
    EXPECT_EQ(context.pages.event_function, "__thevornDeliver");
    // Compared as sets, so the order of the labels does not matter.
    EXPECT_EQ(std::set<std::string>(context.pages.windows.begin(), context.pages.windows.end()),
              (std::set<std::string>{"main", "minimap", "clock", "hud", "banner", "tabbar", "voice"}));
    EXPECT_FALSE(context.pages.bridges("vornpilot-login"));
    EXPECT_EQ(context.permissions.allowed.data(), table.allowed.data());

    const auto& icon = context.default_window_icon;
    ASSERT_TRUE(icon.valid());
    EXPECT_EQ(icon.width, 48);
    EXPECT_EQ(icon.height, 48);
    // 48 x 48 pixels of four bytes each make 9216.
    EXPECT_EQ(icon.rgba.size(), 9216u);
    // Pixels lie row by row with alpha as the fourth byte: (24, 1) is pixel 1 * 48 + 24 = 72, and
    // its alpha is at 72 * 4 + 3 = 291.
    auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 48 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);    // round: the corners are clear
    EXPECT_EQ(alpha(24, 24), 255);
    EXPECT_EQ(alpha(24, 1), 255);  // the rim
}

TEST(AppContext, AppPluginCommandsAnswerTheApplicationsIdentity) {
    auto context = app::generated_context(shell::AssetTable(), "/tmp/local/TheVornZandriOverlay");
    auto owned = std::make_unique<shell::headless::HeadlessBackend>();
    // Taken before the move, after which owned is null; the test still needs the backend to send
    // commands.
    auto* backend = owned.get();
    auto built = shell::Builder().build(std::move(context), std::move(owned));
    ASSERT_TRUE(built);
    auto application = *built;
    ASSERT_TRUE(application->start());
    EXPECT_EQ(backend->invoke(*application, "main", "plugin:app|version").value(), "0.2.114");
    EXPECT_EQ(backend->invoke(*application, "main", "plugin:app|name").value(), "The Vorn Zandri Overlay");
    EXPECT_EQ(backend->invoke(*application, "main", "plugin:app|identifier").value(), "com.thevornzandri.map-overlay");
}

TEST(AppContext, PagesGetTheOriginsInForce) {
    struct Case {
        const char* name;
        std::optional<std::string> community;
        std::optional<std::string> tracking;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"built in", std::nullopt, std::nullopt,
         {{"community", "https://thevornzandri.com"}, {"tracking", "https://vornpilot.example.invalid"}}},
        {"loopback fakes", "http://127.0.0.1:4567/", "http://127.0.0.1:4568",
         {{"community", "http://127.0.0.1:4567"}, {"tracking", "http://127.0.0.1:4568"}}},
        // Plain http elsewhere is refused by the core, so the pages are not told of it either.
        {"refused override", "http://platform.example", std::nullopt,
         {{"tracking", "https://vornpilot.example.invalid"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are governed in every round, so a value from the surrounding shell cannot
        // reach a case that expects the built-in origin. The guards end with the round and the
        // next case starts from the restored environment.
        ScopedEnv community("THEVORN_PLATFORM_URL", c.community);
        ScopedEnv tracking("THEVORN_TRACKING_URL", c.tracking);
        EXPECT_EQ(app::page_origins(), c.expected);
    }
    // The property is neither writable nor configurable and its value is frozen, so page code can
    // neither replace the object nor change an origin inside it.
    EXPECT_EQ(app::page_start_script({{"community", "http://127.0.0.1:4567"}}),
              "Object.defineProperty(globalThis,\"__thevornOrigins\",{value:Object.freeze("
              "{\"community\":\"http://127.0.0.1:4567\"}),writable:false,configurable:false});");

    // Must be set before the context is generated, since the start script carries the origins as
    // text.
    ScopedEnv community("THEVORN_PLATFORM_URL", "http://127.0.0.1:4567");
    auto context = app::generated_context(shell::AssetTable(), "/tmp/local/TheVornZandriOverlay");
    EXPECT_NE(context.pages.start_script.find("\"community\":\"http://127.0.0.1:4567\""), std::string::npos)
        << context.pages.start_script;
}

// The sign-in link the core builds and the origin the pages are told are one and the same.
TEST(AppConfig, TheSignInLinkUsesThePlatformOriginInForce) {
    // The slashes of the return path are escaped as %2F, so "/auth/desktop/done" stays one query
    // value.
    const char* next = "/discord/login?next=%2Fauth%2Fdesktop%2Fdone";
    // The override's trailing slash is dropped before the path is joined, which avoids a double
    // slash. A refused override falls back to the built-in origin here.
    const struct {
        const char* name;
        std::optional<std::string> override_origin;
        std::string expected;
    } cases[] = {
        {"built-in", std::nullopt, std::string("https://thevornzandri.com") + next},
        {"loopback override", "http://127.0.0.1:4567/", std::string("http://127.0.0.1:4567") + next},
        {"refused override", "http://platform.example", std::string("https://thevornzandri.com") + next},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard spans both the start of the app and the call, so the override holds whichever
        // of them reads it.
        ScopedEnv community("THEVORN_PLATFORM_URL", c.override_origin);
        shell::Builder builder;
        builder.invoke_handler(app::app_command_handler());
        auto started = app_test::start_headless_app(std::move(builder));
        ASSERT_TRUE(started.app);
        EXPECT_EQ(started.backend->invoke(*started.app, "main", "corvanth_login_url").value(), base::Json(c.expected));
    }
}

}  // namespace
