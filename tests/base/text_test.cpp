/*
 * Checks the text helpers in base: trimming, UTF-8 checking, repair and coding, ASCII case, and
 * reading and writing numbers. Most tests walk a table of inputs and expected results. The number
 * test runs once for each locale named at the end, with the process switched to it by the fixture,
 * and compares parse_f64 with std::from_chars on many generated decimals.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(TrimUnicode, StripsTheWhiteSpacePropertyOnly) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Only the ends are trimmed: the space inside "a b" stays, and a text made up of white space
    // becomes empty.
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\u0085x\u00A0", "x"},                 // NEL and no-break space
        {"\u2000\u200Ax\u3000\u205F", "x"},     // en quad .. hair space, ideographic space
        {"\u200Bx\u200B", "\u200Bx\u200B"},     // zero-width space is not white space
        {"\uFEFFx", "\uFEFFx"},                 // nor is the byte-order mark
        {"\u2028\u2029", ""},
        {"", ""},
        {"\xff x \xff", "\xff x \xff"},         // invalid bytes stop the trim
        {" \xC3\xA9 ", "\xC3\xA9"},             // é survives
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::trim_unicode(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(Utf8, ValidityAndScalarCounts) {
    struct Case {
        // A std::string and not a char pointer, so that the case with a NUL inside keeps all three
        // bytes.
        std::string input;
        bool valid;
        std::size_t scalars;
    };
    // In broken text each byte that belongs to no valid character counts as one. The truncated
    // "\xE3\x80" therefore counts 2, although replace_invalid_utf8 turns such a cut character into
    // a single U+FFFD.
    const Case cases[] = {
        {"abc", true, 3},
        {"\xC3\xA9t\xC3\xA9", true, 3},
        {"\xF0\x9F\xA6\x96", true, 1},           // a dinosaur emoji
        {"\xE3\x80\x80", true, 1},               // U+3000
        {"\xC0\xAF", false, 2},                  // overlong '/'
        {"\xED\xA0\x80", false, 3},              // surrogate U+D800
        {"\xF4\x90\x80\x80", false, 4},          // past U+10FFFF
        {"\xE3\x80", false, 2},                  // truncated
        {std::string("a\0b", 3), true, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::is_valid_utf8(c.input), c.valid) << c.input;
        EXPECT_EQ(base::count_scalars(c.input), c.scalars) << c.input;
    }
}

TEST(Utf8, BrokenSequencesBecomeOneReplacementEach) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {"cut \xE2\x82", "cut " + fffd},                    // a truncated character: one U+FFFD
        {"\xF0\x9F\x98 x", fffd + " x"},
        {"\xC0\xAF", fffd + fffd},                          // overlong: every byte stands alone
        {"\xED\xA0\x80", fffd + fffd + fffd},              // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\xFF", fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::replace_invalid_utf8(c.input), c.expected) << c.input;
        // The repaired text has to pass the validity check, whatever the input was.
        EXPECT_TRUE(base::is_valid_utf8(base::replace_invalid_utf8(c.input)));
    }
}

TEST(Utf8, EncodeDecodeRoundTrip) {
    // Encoded lengths of 1, 1, 2, 3, 4 and 4 bytes, with the lowest and the highest code point at
    // the ends. U+0000 must add a real byte and not be taken as the end of the text.
    for (char32_t c : {U'\0', U'A', U'\u00e9', U'\u2212', U'\U0001F996', U'\U0010FFFF'}) {
        std::string text;
        base::append_utf8(text, c);
        std::size_t pos = 0;
        EXPECT_EQ(base::next_scalar(text, pos), c);
        // next_scalar moves pos past what it read, so reaching the end shows that no byte was left
        // over.
        EXPECT_EQ(pos, text.size());
    }
}

TEST(AsciiCase, LeavesNonAsciiAlone) {
    EXPECT_EQ(base::ascii_lower("TheVornClient-Win64.EXE"), "thevornclient-win64.exe");
    EXPECT_EQ(base::ascii_upper("\xC3\xA9x"), "\xC3\xA9X");
    EXPECT_TRUE(base::ascii_iequals("TheVornClient.exe", "THEVORNCLIENT.EXE"));
    // é and É differ only in case, but folding stops at ASCII letters, so they are not equal.
    EXPECT_FALSE(base::ascii_iequals("\xC3\xA9", "\xC3\x89"));
}

// The parameter is a locale name. A locale that is not installed skips the test, as it could prove
// nothing there.
class NumberReading : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, GetParam()) == nullptr) {
            GTEST_SKIP() << "locale " << GetParam() << " is not installed";
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// A Spanish locale reads a decimal comma in strtod; ours must not care.
TEST_P(NumberReading, IsLocaleIndependent) {
    struct Case {
        std::string input;
        std::optional<double> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The whole text has to be the number: spaces, a comma, hex and the words inf and nan are
    // refused. Too large a number is not refused but becomes an infinity with its sign, and too
    // small a one becomes zero.
    const Case cases[] = {
        {"810.5", 810.5},
        {"+12", 12.0},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {"12,5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {std::string(400, '9') + ".5", inf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::parse_f64(c.input), c.expected) << "input: " << c.input;
    }
    // Plain decimals take a shortcut; each must read as the general reading gives it, sign of
    // zero included.
    std::mt19937_64 random(20261218);
    // No text here starts with a plus or leaves the range of a double: from_chars reports an error
    // for both, while parse_f64 accepts them, so the comparison below would not hold.
    std::vector<std::string> decimals = {"0", "-0", "0.0", "-0.0", "007", "5.", ".5", "-.5", "1.", "-", ".",
                                         "999999999999999", "9999999999999999", "0.000000000000001",
                                         "123456789012345.6", "1.7976931348623157", "-300000.5"};
    for (int i = 0; i < 50000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        // Up to 11 digits before the point and 9 after it, 20 in all, which is more than a double
        // can hold exactly. Leading zeros are left in on purpose.
        const std::size_t whole = random() % 12;
        const std::size_t fraction = random() % 10;
        for (std::size_t d = 0; d < whole; ++d) text.push_back(static_cast<char>('0' + random() % 10));
        if (whole == 0) text.push_back('0');
        if (fraction > 0) {
            text.push_back('.');
            for (std::size_t d = 0; d < fraction; ++d) text.push_back(static_cast<char>('0' + random() % 10));
        }
        decimals.push_back(text);
    }
    for (const auto& text : decimals) {
        double general = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), general);
        // from_chars stops at the first character it cannot use and still reports success, so the
        // end pointer has to be checked as well.
        const bool readable = ec == std::errc{} && ptr == text.data() + text.size();
        const auto read = base::parse_f64(text);
        ASSERT_EQ(read.has_value(), readable) << text;
        if (read) {
            // Comparing bits tells "-0" from "0", which == would not.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(general)) << text;
        }
    }
    // Runs under the Spanish locale too, where the C library would print a decimal comma.
    EXPECT_EQ(base::format_f64(0.85), "0.85");
    EXPECT_EQ(base::format_f64(-231654.353), "-231654.353");
    EXPECT_EQ(base::parse_i64("-42"), -42);
    EXPECT_EQ(base::parse_i64("4.2"), std::nullopt);
    EXPECT_EQ(base::parse_u64("-1"), std::nullopt);
    // The largest unsigned 64-bit value is read, and one more is refused instead of wrapping to 0.
    EXPECT_EQ(base::parse_u64("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(base::parse_u64("18446744073709551616"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberReading, ::testing::Values("C", "es_ES.UTF-8"));

}  // namespace
