/*
 * Checks how clipboard text becomes a position: parse_position against a table of texts and number
 * formats, then the pieces that carry the rules, namely the clean-up of dashes and spaces, the two
 * number readers, the plausibility check and the mapping of the format setting. The table runs in
 * the C locale and again in one with a decimal comma, since the result must not depend on the
 * process locale. A text without acceptable numbers yields nullopt.
 */
#include "overlay_core/position_parser.hpp"

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace overlay_core {

// Found by GoogleTest through argument-dependent lookup.
void PrintTo(const ParsedPosition& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

namespace {

using Expected = std::optional<ParsedPosition>;

// One text with the formats that must all give the same result; a text that reads differently by
// format has several rows. z is 0 when two numbers are found.
struct Case {
    std::string text;
    std::vector<NumberFormat> formats;
    Expected expected;
};

constexpr auto kAuto = NumberFormat::Auto;
constexpr auto kUs = NumberFormat::Us;
constexpr auto kEu = NumberFormat::Eu;
const std::vector<NumberFormat> kAll = {kAuto, kUs, kEu};

const std::vector<Case>& position_cases() {
    static const std::vector<Case> cases = {
        {"Lat: -231654.353 Long: 52099.673 Alt: 1234.5", kAll,
         ParsedPosition{-231654.353, 52099.673, 1234.5}},
        {"lat=1,234,567.5, long=-52,099.673", kAll, ParsedPosition{1234567.5, -52099.673, 0}},
        {"LAT : -231654.353\nLONG= 52099.673", {kEu}, ParsedPosition{-231654.353, 52099.673, 0}},
        {"Lat: 123456,7 Long: 234567,8", {kEu}, ParsedPosition{123456, 234567, 0}},
        {"Latitude: 123456.7 Longitude: 234567.8", {kAuto}, ParsedPosition{123456.7, 234567.8, 0}},
        {"-231654.353 52099.673 1234.5 999", {kAuto}, ParsedPosition{-231654.353, 52099.673, 1234.5}},
        {"123456,789 234567,891", {kAuto}, ParsedPosition{123456.789, 234567.891, 0}},
        {"123456,789 234567,891", {kUs}, ParsedPosition{123456, 789, 234567}},
        {"123456,789 234567,891", {kEu}, ParsedPosition{123456.789, 234567.891, 0}},
        {"1.234.567,5 52.099,67", {kAuto}, ParsedPosition{1234567.5, 52099.67, 0}},
        {"1.234.567,5 52.099,67", {kUs}, std::nullopt},
        {"1,234.5 6,789.0", {kAuto}, ParsedPosition{1234.5, 6789, 0}},
        {"1234 5678", {kAuto}, std::nullopt},
        {"1234.5 5678", {kAuto}, ParsedPosition{1234.5, 5678, 0}},
        {"10000 10000", {kAuto}, std::nullopt},
        {"10001 10000", {kAuto}, ParsedPosition{10001, 10000, 0}},
        {"999.9 999.9", {kAuto}, std::nullopt},
        {"999.9 1000", {kAuto}, ParsedPosition{999.9, 1000, 0}},
        {"2000000 5", {kAuto}, ParsedPosition{2000000, 5, 0}},
        {"2000000.5 5 6", {kAuto}, ParsedPosition{2000000, 5, 5}},
        {"100-200000", {kAuto}, ParsedPosition{100, -200000, 0}},
        {"Lat: 5 Long: 6  150000 250000", {kAuto}, std::nullopt},
        {"   ", kAll, std::nullopt},
        {"", kAll, std::nullopt},
        {" \t\r\n\u00A0\u2009\u3000 ", kAll, std::nullopt},
        // Other minus signs and spaces read like their ASCII forms, and are trimmed at the ends.
        {"Lat: \u2212231654.353 Long: 52099.673 Alt: \u20131234.5", kAll,
         ParsedPosition{-231654.353, 52099.673, -1234.5}},
        {"\u2212231654.353\u00A052099.673\u20091234.5", {kAuto, kUs},
         ParsedPosition{-231654.353, 52099.673, 1234.5}},
        {"\u2009\u00A0\u2013231654.353 \u201452099.673\u00A0\u2009", {kAuto, kUs},
         ParsedPosition{-231654.353, -52099.673, 0}},
        {"\u2212231654.353 52099.673", {kEu}, ParsedPosition{-231654, 353, 52099}},
        {"100\u2013200000", {kAuto}, ParsedPosition{100, -200000, 0}},
        // Matches in digits other than ASCII are skipped, not fatal.
        {"\u0661\u0662\u0663\u0664\u0665\u0666 -231654.353 52099.673", {kAuto},
         ParsedPosition{-231654.353, 52099.673, 0}},
        // A number too long for a double is infinite and so implausible.
        {std::string(400, '9') + " 150000 250000", {kAuto, kUs}, std::nullopt},
        {"+150000.5 +250000", {kAuto}, ParsedPosition{150000.5, 250000, 0}},
    };
    return cases;
}

// The checks are not fatal, so one failing row does not hide the rest and the locale test still
// reaches its restore.
void expect_table_results() {
    for (const Case& c : position_cases()) {
        for (NumberFormat format : c.formats) {
            EXPECT_EQ(parse_position(c.text, format), c.expected)
                << "text \"" << c.text << "\" format " << static_cast<int>(format);
        }
    }
}

TEST(ParsePosition, TableInCLocale) { expect_table_results(); }

TEST(ParsePosition, TableUnderCommaDecimalLocale) {
    // Copied, because a later setlocale call may overwrite the string returned here.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // With a decimal comma in force, a reader built on strtod would stop at the point in
    // 52099.673. A failed call changes nothing, so the skip needs no restore.
    if (std::setlocale(LC_ALL, "es_ES.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale es_ES.UTF-8 is not installed";
    }
    expect_table_results();
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(ParsePosition, OtherFormatValuesReadLikeEu) {
    // Us would give 123456, 789, 234567 for the first text and nothing for the second, so the
    // results rule out that reading.
    const auto odd = static_cast<NumberFormat>(7);
    EXPECT_EQ(parse_position("123456,789 234567,891", odd), (ParsedPosition{123456.789, 234567.891, 0}));
    EXPECT_EQ(parse_position("1.234.567,5 52.099,67", odd), (ParsedPosition{1234567.5, 52099.67, 0}));
}

// Pads a valid text with a multi-byte filler so the trimmed text has exactly `scalars` scalars.
std::string padded_text(std::string_view head, std::string_view filler, std::string_view tail,
                        std::size_t scalars) {
    std::string text(head);
    // The filler must be a single scalar, since the loop counts one per append.
    const std::size_t fixed = base::count_scalars(head) + base::count_scalars(tail);
    for (std::size_t i = fixed; i < scalars; ++i) text += filler;
    text += tail;
    return text;
}

TEST(ParsePosition, LengthLimitCountsScalarsAfterTrimming) {
    const ParsedPosition expected{-231654.353, 52099.673, 1234.5};
    // The filler must survive trimming for the count to hold: U+00E9 is no space, and U+3000
    // stands between two labelled numbers. The unlabelled shape leaves out Eu, which would split
    // -231654.353 at the point.
    const struct {
        std::string_view head, filler, tail;
        std::vector<NumberFormat> formats;
    } shapes[] = {
        {"Lat: -231654.353 Long: 52099.673 Alt: 1234.5 ", "\u00E9", "", kAll},
        {"Lat: -231654.353", "\u3000", " Long: 52099.673 Alt: 1234.5", kAll},
        {"-231654.353 52099.673 1234.5 ", "\u00E9", "x", {kAuto, kUs}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.head);
        const std::string at_limit = padded_text(shape.head, shape.filler, shape.tail, 4096);
        ASSERT_EQ(base::count_scalars(at_limit), 4096u);
        ASSERT_GT(at_limit.size(), 4096u);  // the limit is not in bytes
        const std::string over = padded_text(shape.head, shape.filler, shape.tail, 4097);
        for (NumberFormat format : shape.formats) {
            EXPECT_EQ(parse_position(at_limit, format), expected);
            // The six added spaces make 4102 scalars, accepted because the limit applies after
            // trimming.
            EXPECT_EQ(parse_position("  \u3000" + at_limit + "\n\u00A0 ", format), expected);
            EXPECT_EQ(parse_position(over, format), std::nullopt);
        }
    }
}

TEST(NormalizePositionText, ReplacesDashesAndSpacesOnly) {
    EXPECT_EQ(normalize_position_text("a\u2013b\u2014c\u2212d\u00A0e\u2009f"), "a-b-c-d e f");
    // U+3000 is trimmed at the ends by parse_position but not turned into a space here.
    EXPECT_EQ(normalize_position_text("\u2010\u3000\u00E9x"), "\u2010\u3000\u00E9x");
    // E2 88 begins U+2212 (E2 88 92) but lacks its last byte, so it must not be taken for a minus.
    const std::string invalid = "1\xE2\x88 2\xFF";  // broken sequences pass through as bytes
    EXPECT_EQ(normalize_position_text(invalid), invalid);
}

TEST(NumberReaders, ReadTheirOwnSeparatorsOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    // The thousands reading drops commas and keeps the point; the decimal reading drops points,
    // then turns commas into points. So 12.5 gives 12.5 and 125, and -52,099.673 gives -52099.673
    // and -52.099673. Overflow becomes infinity rather than nullopt, and a fraction too small for
    // a double becomes 0.
    const struct {
        std::string text;
        std::optional<double> thousands;
        std::optional<double> decimal;
    } cases[] = {
        {"1,234,567.5", 1234567.5, std::nullopt},  // two decimal marks after the swap
        {"1.234.567,5", std::nullopt, 1234567.5},
        {"-52,099.673", -52099.673, -52.099673},
        {"123456,789", 123456789.0, 123456.789},
        {"+12", 12.0, 12.0},
        {"-0", -0.0, -0.0},
        {"12.5", 12.5, 125.0},
        {"\u0661\u0662", std::nullopt, std::nullopt},
        {"1e5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {std::string(400, '9'), inf, inf},
        {"-" + std::string(400, '9'), -inf, -inf},
        {"0." + std::string(400, '0') + "1", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_number_thousands_comma(c.text), c.thousands) << c.text;
        EXPECT_EQ(read_number_decimal_comma(c.text), c.decimal) << c.text;
    }
}

TEST(Plausibility, BoundsAndSmallWholeNumbers) {
    // At least two values are needed, each within 2000000 either way. In a pair, one magnitude
    // must reach 1000, and if both are whole, one must exceed 10000: 999.9 with 1000 passes, 10000
    // with -10000 fails, 10001 with 5 passes.
    const struct {
        std::vector<double> values;
        bool plausible;
    } cases[] = {
        {{}, false},
        {{150000}, false},
        {{2000000, 5}, true},
        {{-2000000, 5}, true},
        {{2000000.5, 5}, false},
        {{150000, 250000, 2000001}, false},
        {{999.9, -999.9}, false},
        {{999.9, 1000}, true},
        {{10000, -10000}, false},
        {{10000.5, 10000}, true},
        {{10001, 5}, true},
        {{1234.5, 5678}, true},
        {{std::numeric_limits<double>::infinity(), 5}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plausible_position(c.values), c.plausible) << testing::PrintToString(c.values);
    }
}

TEST(NumberFormatSetting, MapsExactTexts) {
    EXPECT_EQ(number_format_from_setting("us"), NumberFormat::Us);
    EXPECT_EQ(number_format_from_setting("eu"), NumberFormat::Eu);
    // Case and spaces count; other texts fall back to Auto without an error.
    for (const char* other : {"auto", "", "US", "Eu", " eu"}) {
        EXPECT_EQ(number_format_from_setting(other), NumberFormat::Auto) << other;
    }
}

}  // namespace
}  // namespace overlay_core
