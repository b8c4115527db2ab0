// The BROWSER variable as desktops read it: a ':'-separated list of commands, "%s" for the
// address, else the address appended; no shell, so the address is always one argument.
#include "shell/browser_env.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::vector<std::string>>;

TEST(BrowserEnv, CommandsInOrderWithTheAddress) {
    const std::string url = "http://127.0.0.1:5/discord/login?next=%2Fauth";
    const struct {
        const char* browser;
        Commands expected;
    } cases[] = {
        {"", {}},
        {":: :", {}},
        {"/opt/demo-browser", {{"/opt/demo-browser", url}}},
        {"firefox:chromium", {{"firefox", url}, {"chromium", url}}},
        {":firefox::", {{"firefox", url}}},
        {"  lynx   -dump  ", {{"lynx", "-dump", url}}},
        {"run %s --flag", {{"run", url, "--flag"}}},
        {"run --url=%s", {{"run", "--url=" + url}}},
        {"echo 100%% %s", {{"echo", "100%", url}}},
        {"echo 100%%", {{"echo", "100%", url}}},
        {"odd %x %", {{"odd", "%x", "%", url}}},
        {"a;rm -rf ~", {{"a;rm", "-rf", "~", url}}},  // never shell text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::browser_commands(c.browser, url), c.expected) << c.browser;
    }
}

TEST(BrowserEnv, AnAddressWithBlanksOrQuotesStaysOneArgument) {
    const std::string url = "https://x.example/a b'\"$(id)";
    EXPECT_EQ(shell::browser_commands("open", url), (Commands{{"open", url}}));
}

}  // namespace
