#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace {

using namespace shell::bridge;

TEST(BridgeProtocol, MessagesRoundTripAndMalformedOnesFail) {
    auto parsed = parse_message(encode_message("add_waypoint", {{"name", "Cueva ñ"}, {"x", 1.5}}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, "add_waypoint");
    EXPECT_EQ(parsed->args, (base::Json{{"name", "Cueva ñ"}, {"x", 1.5}}));

    auto bare = parse_message(R"({"cmd":"get_settings"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, base::Json::object());

    for (const char* text : {"", "{", "null", "[]", R"({"cmd":1})", R"({"command":"x"})"}) {
        auto bad = parse_message(text);
        ASSERT_FALSE(bad) << text;
        EXPECT_EQ(bad.error(), "malformed bridge message");
    }
}

TEST(BridgeProtocol, AnswersKeepTheirTextAndErrorsAreQuoted) {
    // The answer text goes in as it is: a record keeps its key order.
    EXPECT_EQ(encode_answer(std::string(R"({"xCm":1,"px":2})")), R"({"ok":{"xCm":1,"px":2}})");
    EXPECT_EQ(encode_answer(base::fail("dice \"no\"\n")), R"({"err":"dice \"no\"\n"})");

    EXPECT_EQ(decode_answer(encode_answer(std::string("[1,2]"))).value(), (base::Json{1, 2}));
    EXPECT_EQ(decode_answer(encode_answer(base::fail("La nota está vacía."))).error(), "La nota está vacía.");
    EXPECT_TRUE(decode_answer(R"({"ok":null})").value().is_null());
    EXPECT_FALSE(decode_answer("nonsense"));
}

TEST(BridgeProtocol, EventScriptCallsTheNamedFunctionOnlyWhenThePageHasIt) {
    EXPECT_EQ(event_script("__deliver", "position://update", R"({"px":1})"),
              R"(typeof globalThis["__deliver"]==='function'&&globalThis["__deliver"]("position://update",{"px":1}))");
    // Names are quoted, so a name can never break out of its string.
    auto script = event_script("f", "a\"+alert(1)+\"", "null");
    EXPECT_NE(script.find(R"("a\"+alert(1)+\"")"), std::string::npos) << script;
}

}  // namespace
