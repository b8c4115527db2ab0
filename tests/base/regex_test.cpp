#include "base/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> all_matches(const char* pattern, std::string_view text) {
    auto re = base::Regex::compile(pattern);
    EXPECT_TRUE(re.has_value()) << (re ? "" : re.error());
    std::vector<std::string> out;
    if (!re) return out;
    for (const auto& m : re->find_all(text)) out.emplace_back(*m.groups[0]);
    return out;
}

TEST(Regex, DigitsAndSpacesAreUnicode) {
    struct Case {
        const char* pattern;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Arabic-Indic digits are decimal digits.
        {"\\d+", "a12\xD9\xA3\xD9\xA4 b", {"12\xD9\xA3\xD9\xA4"}},
        // \s covers the no-break space and the ideographic space, also inside a class.
        {"a\\sb", "a\xC2\xA0" "b a\xE3\x80\x80" "b", {"a\xC2\xA0" "b", "a\xE3\x80\x80" "b"}},
        {"[\\s,]+", "1,\xC2\xA0" "2", {",\xC2\xA0"}},
        // but not the zero-width space.
        {"a\\sb", "a\xE2\x80\x8B" "b", {}},
        {"\\S+", "x\xC2\xA0y", {"x", "y"}},
        {"[\\d.]+", "v1.2.3", {"1.2.3"}},
        // Escapes other than \d and \s pass through.
        {"\\.\\\\", "a.\\", {".\\"}},
        {"[]a]+", "]a]b", {"]a]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(all_matches(c.pattern, c.text), c.expected) << c.pattern;
    }
}

TEST(Regex, LeftmostFirstLazyAndFlags) {
    // Leftmost-first takes the first alternative that matches, not the longest.
    EXPECT_EQ(all_matches("a|ab", "ab"), std::vector<std::string>{"a"});
    auto re = base::Regex::compile("(?is)lat\\s*[:=]\\s*(\\d+).*?long\\s*[:=]\\s*(\\d+)(?:.*?alt=(\\d+))?");
    ASSERT_TRUE(re.has_value());
    auto m = re->search("LAT: 1\nLong=2 long=3");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->groups[1], "1");
    EXPECT_EQ(m->groups[2], "2");  // lazy: the first "long"
    EXPECT_EQ(m->groups[3], std::nullopt);
}

TEST(Regex, FindAllIsNonOverlappingAndBounded) {
    auto re = base::Regex::compile("\\d+");
    ASSERT_TRUE(re.has_value());
    auto matches = re->find_all("1 22 333 4444", 3);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[2].begin, 5u);
    EXPECT_EQ(matches[2].end, 8u);
    // Empty matches advance by whole characters and terminate.
    auto empty = base::Regex::compile("x*");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->find_all("\xC3\xA9\xC3\xA9").size(), 3u);
}

TEST(Regex, BadPatternIsAnErrorValue) {
    auto re = base::Regex::compile("(unclosed");
    ASSERT_FALSE(re.has_value());
    EXPECT_NE(re.error().find("invalid pattern"), std::string::npos);
}

}  // namespace
