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

// A page's message nests at most as deep as any JSON we read; a deeper one (a patch of 100,000
// levels) is answered as malformed instead of reaching code that walks it by recursion.
TEST(BridgeProtocol, MessagesNestedTooDeepAreRefused) {
    auto nested = [](std::size_t levels) {
        // {"cmd":"patch_settings","args":{"patch": <levels - 2 objects>}}: `levels` in all.
        std::string inner;
        for (std::size_t i = 0; i + 2 < levels; ++i) inner += "{\"a\":";
        inner += "1";
        for (std::size_t i = 0; i + 2 < levels; ++i) inner += "}";
        return R"({"cmd":"patch_settings","args":{"patch":)" + inner + "}}";
    };
    EXPECT_TRUE(parse_message(nested(base::kJsonMaxDepth)));
    for (std::size_t levels : {base::kJsonMaxDepth + 1, std::size_t{100000}}) {
        auto bad = parse_message(nested(levels));
        ASSERT_FALSE(bad) << levels;
        EXPECT_EQ(bad.error(), "malformed bridge message");
    }
    // Brackets inside texts are no nesting.
    EXPECT_TRUE(parse_message(R"({"cmd":"x","args":{"t":")" + std::string(200000, '[') + "\"}}"));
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
