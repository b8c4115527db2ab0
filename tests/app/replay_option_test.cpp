/*
 * Checks in one table how the replay path is chosen from an environment value and the argument
 * list. Both are passed in as parameters, so no row touches the real process environment.
 */
#include <gtest/gtest.h>

#include "app/run.hpp"

namespace {

using thevorn_overlay_lib::app::replay_option;

TEST(ReplayOption, EnvironmentThenArgumentsLastOneWins) {
    struct Case {
        const char* name;
        // An unset variable (nullopt) and one set to an empty string are different inputs with
        // different results.
        std::optional<std::string> env;
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // The expected rule: skip the first argument, then let each exact "--replay" take the next
    // argument, whatever it is, and replace the result so far; with nothing after it, the result
    // is cleared. So "--replay", "--replay", "/b.txt" gives "--replay", and "/b.txt" is left over
    // and ignored.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, {"thevorn-overlay"}, std::nullopt},
        {"no arguments at all", std::string("/r.txt"), {}, std::string("/r.txt")},
        {"environment taken even empty", std::string(""), {"thevorn-overlay"}, std::string("")},
        {"argument", std::nullopt, {"thevorn-overlay", "--replay", "/a.txt"}, std::string("/a.txt")},
        {"argument beats environment", std::string("/env.txt"), {"thevorn-overlay", "--replay", "/a.txt"},
         std::string("/a.txt")},
        {"later argument wins", std::nullopt, {"thevorn-overlay", "--replay", "/a.txt", "--replay", "/b.txt"},
         std::string("/b.txt")},
        {"trailing option clears the environment", std::string("/env.txt"), {"thevorn-overlay", "--replay"},
         std::nullopt},
        {"trailing option clears an earlier argument", std::nullopt,
         {"thevorn-overlay", "--replay", "/a.txt", "--replay"}, std::nullopt},
        {"option as the value", std::nullopt, {"thevorn-overlay", "--replay", "--replay"}, std::string("--replay")},
        {"value consumed, not read as an option", std::nullopt,
         {"thevorn-overlay", "--replay", "--replay", "/b.txt"}, std::string("--replay")},
        {"program name is not an option", std::nullopt, {"--replay", "/a.txt"}, std::nullopt},
        {"other arguments ignored", std::string("/env.txt"),
         {"thevorn-overlay", "thevornzandri-map://auth?code=1", "--replay=/x", "--REPLAY", "/y"},
         std::string("/env.txt")},
        {"spaces and unicode kept", std::nullopt, {"thevorn-overlay", "--replay", "/tmp/ruta con ñ.txt"},
         std::string("/tmp/ruta con ñ.txt")},
    };
    for (const auto& c : cases) EXPECT_EQ(replay_option(c.env, c.args), c.expected) << c.name;
}

}  // namespace
