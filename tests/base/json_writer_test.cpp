/*
 * Pins the exact bytes of the JSON writers in base and checks that what they write can be read
 * back. The first tests compare to_pretty_json and to_compact_json with literal texts, with the
 * library's own dump and with the readers' results. The later ones take those two functions as the
 * reference: a tree is walked through JsonStreamWriter and the text must match theirs, whole or in
 * pieces to a sink. Numbers are also held against a second, slower layout written here, so that a
 * fast path in the writer cannot drift from it. Random values come from fixed seeds, so a failure
 * repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace {

using base::Json;
using base::OrderedJson;

// One value with both texts expected for it; the name only labels a failure. The cases are filled
// by position, so pretty comes before compact.
struct WriteCase {
    const char* name;
    Json value;
    std::string pretty;
    std::string compact;
};

// Takes doubles, so each element is stored as a float: 810.0 in the list stays a float and must be
// written as "810.0", where an integer 810 would be written without a fraction.
Json float_array(std::initializer_list<double> values) {
    Json out = Json::array();
    for (const double v : values) out.push_back(v);
    return out;
}

TEST(JsonWriter, WritesStoredFormAndCompactForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // Json keeps its keys sorted, so the first case declares "version" before "lines" and still
    // expects "lines" first. An empty array or object stays on one line in the pretty form, at any
    // depth.
    const WriteCase cases[] = {
        {"object with empty array", Json{{"version", 1}, {"lines", Json::array()}},
         "{\n  \"lines\": [],\n  \"version\": 1\n}", R"({"lines":[],"version":1})"},
        {"empty object", Json::object(), "{}", "{}"},
        {"empty array", Json::array(), "[]", "[]"},
        {"nested empties",
         Json{{"b", Json::array({Json::array(), Json::object()})}, {"a", Json::object()}},
         "{\n  \"a\": {},\n  \"b\": [\n    [],\n    {}\n  ]\n}", R"({"a":{},"b":[[],{}]})"},
        {"deeper nesting",
         Json{{"p", Json::array({Json::array({1, 2}), Json{{"x", nullptr}, {"y", true}}})}},
         "{\n  \"p\": [\n    [\n      1,\n      2\n    ],\n    {\n      \"x\": null,\n"
         "      \"y\": true\n    }\n  ]\n}",
         R"({"p":[[1,2],{"x":null,"y":true}]})"},
        {"scalars at the top", Json(false), "false", "false"},
        {"integers keep their kind",
         Json::array({std::numeric_limits<std::uint64_t>::max(),
                      std::numeric_limits<std::int64_t>::min(), -1, 0u}),
         "[\n  18446744073709551615,\n  -9223372036854775808,\n  -1,\n  0\n]",
         "[18446744073709551615,-9223372036854775808,-1,0]"},
        {"floats always carry a fraction",
         float_array({810.0, 0.85, 1.0, 0.0, -0.0, 1000000.0, 1e15, -2.5}),
         "[\n  810.0,\n  0.85,\n  1.0,\n  0.0,\n  -0.0,\n  1000000.0,\n  1000000000000000.0,\n"
         "  -2.5\n]",
         "[810.0,0.85,1.0,0.0,-0.0,1000000.0,1000000000000000.0,-2.5]"},
        {"large and small floats",
         float_array({1e16, 1e300, 5e-324, 1.5e-7, 0.0001, 1e-5, 1e-6, 0.1 + 0.2,
                      1.7976931348623157e308, 123456789.125}),
         "[\n  1e16,\n  1e300,\n  5e-324,\n  1.5e-7,\n  0.0001,\n  0.00001,\n  1e-6,\n"
         "  0.30000000000000004,\n  1.7976931348623157e308,\n  123456789.125\n]",
         "[1e16,1e300,5e-324,1.5e-7,0.0001,0.00001,1e-6,0.30000000000000004,"
         "1.7976931348623157e308,123456789.125]"},
        {"non-finite numbers become null", float_array({std::nan(""), inf, -inf}),
         "[\n  null,\n  null,\n  null\n]", "[null,null,null]"},
        {"string escapes", Json("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"),
         R"("q\"b\\s/\b\f\n\r\t\u0001\u001f)"
         "\x7f\"",
         R"("q\"b\\s/\b\f\n\r\t\u0001\u001f)"
         "\x7f\""},
        {"NUL inside a string", Json(std::string("a\0b", 3)), R"("a\u0000b")", R"("a\u0000b")"},
        {"UTF-8 written as it is", Json("é€𝄞"), "\"é€𝄞\"", "\"é€𝄞\""},
        {"invalid UTF-8 becomes U+FFFD",
         // lone byte, truncated 3-byte sequence, surrogate, overlong, past U+10FFFF
         Json(std::string("a\xFF"
                          "b\xE2\x82"
                          "c\xED\xA0\x80"
                          "d\xC0\xAF"
                          "e\xF4\x90\x80\x80")),
         "\"a�b�c���d��e����\"", "\"a�b�c���d��e����\""},
        {"invalid UTF-8 in a key", Json{{std::string("k\xC3"), 1}}, "{\n  \"k�\": 1\n}",
         "{\"k�\":1}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_pretty_json(c.value), c.pretty) << c.name;
        EXPECT_EQ(base::to_compact_json(c.value), c.compact) << c.name;
        // Room given ahead, too little or far too much, changes no byte.
        for (const std::size_t room : {std::size_t{1}, c.compact.size(), std::size_t{1} << 16}) {
            EXPECT_EQ(base::to_compact_json(c.value, room), c.compact) << c.name << " room " << room;
        }
    }
}

// Keys come out as z, a, m, in the order they were added; a sorting writer would give a, m, z.
TEST(JsonWriter, OrderedJsonKeepsDeclaredOrder) {
    OrderedJson record;
    record["z"] = 1.0;
    record["a"] = OrderedJson::array();
    // A braced list whose elements are all pairs starting with a string is read as an object, so
    // this is {"y": "t", "b": null} and not an array of two arrays.
    record["m"] = OrderedJson{{"y", "t"}, {"b", nullptr}};
    EXPECT_EQ(
        base::to_pretty_json(record),
        "{\n  \"z\": 1.0,\n  \"a\": [],\n  \"m\": {\n    \"y\": \"t\",\n    \"b\": null\n  }\n}");
    EXPECT_EQ(base::to_compact_json(record), R"({"z":1.0,"a":[],"m":{"y":"t","b":null}})");
}

// Every float we write reads back (leniently and strictly) as a float of the same bits.
TEST(JsonWriter, FloatsRoundTripThroughTheReaders) {
    // Both zeros, the smallest subnormal (5e-324), the smallest normal number and the largest
    // finite one. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value tested is
    // its neighbour 9007199254740992.
    std::vector<double> values = {0.0,     -0.0,
                                  1.0,     810.0,
                                  0.85,    1e300,
                                  -1e300,  5e-324,
                                  1e-320,  2.2250738585072014e-308,
                                  1e16,    9007199254740993.0,
                                  1e21,    1e-7,
                                  123.456, 1.7976931348623157e308};
    std::mt19937_64 random(20240611);
    // Random bit patterns spread over the whole exponent range, which random decimals would not.
    // Infinities and NaNs are dropped because they are written as null and could not read back as
    // a float. The 5000 include the values picked by hand above.
    while (values.size() < 5000) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d)) values.push_back(d);
    }
    for (const double d : values) {
        const std::string text = base::to_compact_json(Json(d));
        const auto lenient = base::parse_json_lenient(text);
        ASSERT_TRUE(lenient.has_value()) << text;
        // A float written as "1" would read back as an integer, so the kind is checked before the
        // value.
        ASSERT_TRUE(lenient->is_number_float()) << text;
        // Bits are compared because -0.0 == 0.0 holds for doubles, and a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(lenient->get<double>()),
                  std::bit_cast<std::uint64_t>(d))
            << text;
        const auto strict = base::parse_json_strict(text);
        ASSERT_TRUE(strict.has_value()) << text << ": " << strict.error();
        ASSERT_TRUE(strict->is_number_float()) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(strict->get<double>()),
                  std::bit_cast<std::uint64_t>(d))
            << text;
    }
}

TEST(JsonWriter, PrettyFormReadsBackToTheSameTree) {
    const Json tree = Json::parse(R"({"a":[1,-2,3.5,{"b":[]}],"c":"x\ny","d":{},"e":null})");
    const auto back = base::parse_json_lenient(base::to_pretty_json(tree));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, tree);
    // The library's equality takes 1 and 1.0 as equal, so the tree comparison alone would let an
    // integer turn into a float. The compact text tells them apart.
    EXPECT_EQ(base::to_compact_json(*back), base::to_compact_json(tree));
}

// Without floats (where we choose the layout of the digits) the stored form is nlohmann's.
TEST(JsonWriter, MatchesLibraryDumpWithoutFloats) {
    const Json tree = Json::parse(
        R"({"z":[[],{},[{"k":-3}]],"a":{"b":{"c":[true,false,null,"\u00e9\t\u001f"]}},"n":18446744073709551615})");
    EXPECT_EQ(base::to_pretty_json(tree), tree.dump(2));
    EXPECT_EQ(base::to_compact_json(tree), tree.dump());
}

}  // namespace

namespace {

// Writes a tree through the streaming writer, member by member in the tree's own order.
template <class J>
void stream(base::JsonStreamWriter& w, const J& v) {
    // Calls itself for members and items. It passes no commas, colons or indentation: those are
    // left to the writer, which has to work them out from the order of the begin, key, value and
    // end calls.
    if (v.is_object()) {
        w.begin_object();
        for (const auto& [key, member] : v.items()) {
            w.key(key);
            stream(w, member);
        }
        w.end_object();
    } else if (v.is_array()) {
        w.begin_array();
        for (const auto& item : v) stream(w, item);
        w.end_array();
    } else if (v.is_string()) {
        // get_ref hands over the stored string without a copy. The word template is needed because
        // the type of v depends on J.
        w.string(v.template get_ref<const std::string&>());
    } else if (v.is_number_float()) {
        // Infinities and NaN are stored as floats and arrive here too, so number() itself has to
        // write null for them.
        w.number(v.template get<double>());
    } else if (v.is_number_unsigned()) {
        // Must be asked before is_number_integer, which is true for unsigned values as well. The
        // other way round 18446744073709551615 would be read as a signed number and come out as
        // -1.
        w.number(v.template get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        w.number(v.template get<std::int64_t>());
    } else if (v.is_boolean()) {
        w.boolean(v.template get<bool>());
    } else {
        w.null();
    }
}

// Gives no sink, so the whole text gathers in the writer until take() hands it over. expected_size
// may be wrong in either direction without changing the result; the test below passes 0, 1, 3 and
// the exact size.
template <class J>
std::string streamed(const J& v, std::size_t expected_size = 0,
                     base::JsonStreamWriter::Layout layout = base::JsonStreamWriter::Layout::Pretty) {
    base::JsonStreamWriter w(expected_size, layout);
    stream(w, v);
    return w.take();
}

}  // namespace

// The streaming writer gives the stored form's bytes for the same values, whatever the values.
TEST(JsonStreamWriter, GivesThePrettyWritersBytes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Json deep = Json::array({1.5});
    // Wraps the array 40 times, so 1.5 ends up inside 40 objects and one array and is indented by
    // 41 * 2 = 82 spaces. The key "e" sorts before "k", so a comma and a new line follow the empty
    // array at each object level.
    for (int i = 0; i < 40; ++i) deep = Json{{"k", deep}, {"e", Json::array()}};  // past any cached indentation
    // The float array has to stay the fifth entry, since cases[4] is used by index further down.
    // Literals such as "a\xff" "b" are split because a hex escape goes on as long as hex digits
    // follow, and b is one.
    const Json cases[] = {
        Json::object(),
        Json::array(),
        Json("top-level text"),
        Json(-0.0),
        float_array({0.0, -0.0, 1.0, -1.0, 810.0, 0.85, 1e-5, 1e-7, 1.5e-7, 5e-324, 2.2250738585072014e-308,
                     1e15, 1e16, 1e17, 1e21, 1e300, -1e300, 1.7976931348623157e308, 9007199254740991.0,
                     9007199254740992.0, 9007199254740994.0, -9007199254740991.0, 4503599627370495.5,
                     111.20000000000002, -49000.0, 123456789012345.6, inf, -inf, nan}),
        Json{{"quote\"and\\back", "tab\tline\nreturn\rform\fbell\x07nul-free\x01\x1f"},
             {"bad utf8", "a\xff" "b\xc3" "c\xed\xa0\x80" "d\xf4\x90\x80\x80"},
             {"non-ascii", "R\xC3\xADo \xE6\x9D\xB1 \xF0\x9F\x90\xBE"},
             {"\xe2\x80\xa8key\x7f", Json::array({Json::object(), Json::array({Json::array()})})},
             {"long", std::string(10000, 'x') + "\"" + std::string(5000, 'y')},
             {"ints", Json::array({0, -1, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::uint64_t>::max(), 7u})},
             {"other", Json::array({true, false, nullptr})}},
        deep,
    };
    constexpr auto kCompact = base::JsonStreamWriter::Layout::Compact;
    for (const auto& value : cases) {
        const std::string pretty = base::to_pretty_json(value);
        // Three starting sizes: none given, exactly the length needed, and a single byte that
        // forces the buffer to grow. The message is cut at 200 characters because some of the
        // texts are thousands long.
        EXPECT_EQ(streamed(value), pretty) << pretty.substr(0, 200);
        EXPECT_EQ(streamed(value, pretty.size()), pretty) << pretty.substr(0, 200);
        EXPECT_EQ(streamed(value, 1), pretty) << pretty.substr(0, 200);
        const std::string compact = base::to_compact_json(value);
        EXPECT_EQ(streamed(value, 0, kCompact), compact) << compact.substr(0, 200);
        EXPECT_EQ(streamed(value, 3, kCompact), compact) << compact.substr(0, 200);
        std::string appended;
        // A string at the top level is a whole document, so its compact text is just the quoted
        // string that append_json_string should add.
        if (value.is_string()) {
            base::append_json_string(appended, value.get<std::string>());
            EXPECT_EQ(appended, compact);
        }
    }
    // Numbers written one at a time read as in a whole document.
    for (const auto& number : cases[4]) {
        std::string text;
        // The array ends with both infinities and NaN, so the single-number function has to write
        // null for them too.
        base::append_json_number(text, number.get<double>());
        EXPECT_EQ(text, base::to_compact_json(number));
    }
    // "z" is added before "a", so this fails if the walk or the writer sorts the keys.
    OrderedJson record = OrderedJson::object();
    record["z"] = -0.0;
    record["a"] = OrderedJson::array({"\x01", 2.5});
    EXPECT_EQ(streamed(record), base::to_pretty_json(record));

    std::mt19937_64 random(20240611);
    Json numbers = Json::array();
    // Not filtered for finite values here: both writers have to give null for the same ones.
    for (int i = 0; i < 5000; ++i) numbers.push_back(std::bit_cast<double>(random()));
    // The shift runs from 0 to 63, so the whole numbers range from 64 significant bits down to a
    // single one. Only an unshifted value can turn negative in the cast, and those above 2^53 are
    // rounded by the double.
    for (int i = 0; i < 2000; ++i) numbers.push_back(static_cast<double>(static_cast<std::int64_t>(random() >> (i % 64))));
    EXPECT_EQ(streamed(numbers), base::to_pretty_json(numbers));
}

// The general number layout, from the shortest scientific digits: plain decimal with a
// fraction while the decimal point falls within 16 digits and the value is at least 1e-5, else
// exponent form ("1e300", "1.5e-7").
std::string general_layout(double value) {
    // Has to come first, as the text for an infinity or a NaN holds no exponent to split at.
    if (!std::isfinite(value)) return "null";
    std::array<char, 64> buffer{};
    // Without a precision to_chars gives the fewest digits that read back to the same double, as
    // in 8.1e+02 for 810.
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
    std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    // stoi takes the sign and the leading zero, so "+02" gives 2 and the point stands after 3
    // digits. For 0.85, written 8.5e-01, it is 0: the point comes right before the first digit.
    const int point = std::stoi(std::string(sci.substr(e + 1))) + 1;  // digits before the point
    const int length = static_cast<int>(digits.size());
    // Whole numbers. 810 has the digits "81" and point 3, so one zero is filled in before ".0".
    // Zero has one digit and point 1 and gives "0.0".
    if (point >= length && point <= 16) return out + digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
    // The case above took the numbers with no digits left after the point, so the fraction here is
    // never empty: "123456789125" with point 9 gives 123456789.125.
    if (point > 0 && point <= 16) return out + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    // 1e-5 has point -4 and gives "0." + "0000" + "1". 1e-6 has point -5 and falls through to the
    // exponent form.
    if (point > -5 && point <= 0) return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // 1.5e-7 has the digits "15" and point -6, which gives "1.5e-7". A single digit gets no point,
    // so 1e16 stays "1e16", with no plus sign and no padding in the exponent.
    out += digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(point - 1);
}

// The writers take shortcuts for whole numbers and for fractions without an exponent; each
// number must still read as the general formatting writes it.
TEST(JsonStreamWriter, NumbersMatchTheGeneralFormatting) {
    std::mt19937_64 random(20261218);
    // nextafter gives the closest double on either side, so the change between plain and exponent
    // form at 1e-5 is tested on the limit and one step away from it.
    std::vector<double> values = {1e-5, std::nextafter(1e-5, 0.0), std::nextafter(1e-5, 1.0), 1e15,
                                  std::nextafter(1e15, 0.0), 0.1, 0.3, 2.5, -0.5, 123456789.125, 1e-4 + 1e-9,
                                  std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 999999999999999.9};
    for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<double>(random()));
    // Drawing the exponent evenly gives each power of ten the same share. Drawing the value itself
    // would leave hardly any small numbers, and with them the limit at 1e-5, untested.
    std::uniform_real_distribution<double> exponent(-7.0, 16.0);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::pow(10.0, exponent(random));
        values.push_back(i % 2 ? v : -v);
    }
    for (int i = 0; i < 20000; ++i) {
        // Few decimals, as coordinates and settings have them.
        const double scale = std::pow(10.0, static_cast<double>(random() % 6));
        // A whole number from -1000000000 to 999999999 divided by 1 to 100000, for example
        // 123456789 / 1000 = 123456.789.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000) / scale);
    }
    for (const double v : values) {
        const std::string general = general_layout(v);
        ASSERT_EQ(base::to_compact_json(Json(v)), general) << std::bit_cast<std::uint64_t>(v);
        std::string appended;
        base::append_json_number(appended, v);
        ASSERT_EQ(appended, general) << std::bit_cast<std::uint64_t>(v);
        // write_json_number gets a bare buffer and returns the end of what it wrote. The text is
        // measured by that pointer, not by a terminating zero.
        std::array<char, base::kJsonNumberRoom> written{};
        const char* const end = base::write_json_number(written.data(), v);
        ASSERT_EQ(std::string_view(written.data(), static_cast<std::size_t>(end - written.data())), general);
    }
}

// With a sink the text comes out in pieces, whatever their size, and reads as the text written
// whole; a value longer than the buffer goes through as well.
TEST(JsonStreamWriter, PiecesToASinkMakeTheSameText) {
    // Run against each writer, so that only the buffering differs. The strings hold 0 to 900 x's,
    // several of them longer than the 300-byte buffer, and end in a two-byte character and a
    // quote, so a piece may have to end near either.
    const auto write = [](base::JsonStreamWriter& w) {
        w.begin_object();
        for (int i = 0; i < 300; ++i) {
            w.key("k" + std::to_string(i));
            w.begin_array();
            w.number(i * 0.25);
            w.string(std::string(static_cast<std::size_t>(i % 7) * 150, 'x') + "\u00e9\"");
            w.number(static_cast<std::int64_t>(-i));
            w.end_array();
        }
        w.end_object();
    };
    for (const auto layout : {base::JsonStreamWriter::Layout::Pretty, base::JsonStreamWriter::Layout::Compact}) {
        base::JsonStreamWriter whole(0, layout);
        write(whole);
        const std::string expected = whole.take();
        // With a sink the first argument is the buffer size. One byte cannot hold even a key,
        // while 1 MiB holds the whole document.
        for (const std::size_t buffer : {std::size_t{1}, std::size_t{300}, std::size_t{4096}, std::size_t{1} << 20}) {
            std::string joined;
            int pieces = 0;
            base::JsonStreamWriter w(buffer, layout, [&](std::string_view piece) {
                joined += piece;
                ++pieces;
            });
            write(w);
            // Hands over what is still in the buffer; without it the end of the document would be
            // missing from joined.
            w.flush();
            EXPECT_EQ(joined, expected) << buffer;
            // More than one piece exactly when the text does not fit: a buffer large enough must
            // not be emptied early.
            EXPECT_EQ(pieces > 1, buffer < expected.size()) << buffer;
        }
    }
}

// Plain text is copied in whole words; a byte that needs escaping (or is not ASCII) at any place
// in a word or in the tail must still be seen, in strings and in keys.
TEST(JsonStreamWriter, EveryBytePlaceIsLookedAt) {
    // The NUL needs the counted constructor, since "\0" as a plain literal would make an empty
    // string. 0x7f, the space and ~ need no escape and guard against escaping too much.
    const std::string specials[] = {std::string(1, '\0'), "\x01", "\x1f", "\"", "\\", "\x7f", "\xff", "\xc3\xa9", " ", "~"};
    for (const auto& special : specials) {
        // Up to 20 bytes is two words of eight and a tail of four, so the special byte visits each
        // place in a word and in the tail.
        for (std::size_t length = 1; length <= 20; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                // Replaces one 'a'. The é is two bytes long, so that text grows by one and its
                // second byte may fall into the next word.
                text.replace(at, 1, special);
                std::string expected;
                base::append_json_string(expected, text);
                ASSERT_EQ(base::to_compact_json(Json(text)), expected) << length << " " << at;
                // Plain: ASCII that goes out unchanged (valid UTF-8 does too, but is not plain).
                const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                // Both conditions are needed: é goes out unchanged but is not ASCII, and a quote
                // is ASCII but gets a backslash.
                ASSERT_EQ(base::json_text_is_plain(text), ascii && expected == "\"" + text + "\"") << length << " " << at;
                ASSERT_EQ(base::to_compact_json(Json{{text, 1}}), "{" + expected + ":1}") << length << " " << at;
            }
        }
    }
}

TEST(JsonStreamWriter, TakeLeavesAnEmptyWriter) {
    base::JsonStreamWriter w(64);
    w.begin_array();
    w.number(1.0);
    w.end_array();
    EXPECT_EQ(w.take(), "[\n  1.0\n]");
    // The second document must start afresh: no comma, indentation or text left over from the
    // array just taken.
    w.begin_object();
    w.end_object();
    EXPECT_EQ(w.take(), "{}");
}
