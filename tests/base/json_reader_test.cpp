/*
 * Pins down how JSON text is read, refused and described in errors. The strict reader is checked
 * through one helper that turns a result into "= value" or "! error", so tables can hold exact
 * messages with line and column. The lenient reader is checked for what it accepts beyond the
 * strict one and for the nesting limit they share. Parsed objects are then passed to the field
 * reader, whose typed getters are rendered in the same two-way form. Many tables sit at exact
 * limits, such as the 128th and 129th bracket or the ends of the 64-bit range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace {

using base::FieldReader;
using base::Json;

// The three number kinds are told apart here because the library's type_name gives plain "number"
// for all of them.
std::string kind_of(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_unsigned:
            return "unsigned";
        case Json::value_t::number_integer:
            return "signed";
        case Json::value_t::number_float:
            return "float";
        default:
            return v.type_name();
    }
}

// Outcome of a strict read as one comparable text: "= <compact form>" or "! <error>".
std::string strict(std::string_view text, std::size_t max_depth = 128) {
    const auto result = base::parse_json_strict(text, max_depth);
    if (!result) return "! " + result.error();
    return "= " + base::to_compact_json(*result);
}

// Wraps inner in depth arrays: nested(2, "1") is "[[1]]". The outermost bracket counts as level 1.
std::string nested(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

struct ReadCase {
    std::string input;
    std::string expected;
};

TEST(JsonStrictReader, ReadsAndRefuses) {
    // Columns start at 1 and point at the first offending byte: in "a\xFF" the quote is column 1,
    // the letter 2 and the bad byte 3. A leading zero is read as the complete value 0, so "01"
    // fails as trailing text at column 2. The UTF-8 cases include an encoded surrogate and an
    // overlong form, not only a stray byte.
    const ReadCase cases[] = {
        // accepted, white space around the value
        {" \t\r\n{\"b\": [1, 2.5, \"x\"], \"a\": null} \t\r\n", R"(= {"a":null,"b":[1,2.5,"x"]})"},
        {"\"\\u0041\\u00e9\\ud834\\udd1e\\n\"", "= \"A\u00e9\U0001D11E\\n\""},
        {"[{\"a\":1},{\"a\":2}]", R"(= [{"a":1},{"a":2}])"},
        {"{\"\":0}", R"(= {"":0})"},
        // duplicate keys, also after escapes and with equal or null values
        {R"({"a":1,"a":1})", "! duplicate field `a`"},
        {R"({"x":{"k":null,"k":null}})", "! duplicate field `k`"},
        {R"({"a":1,"\u0061":2})", "! duplicate field `a`"},
        // anything but space, tab, LF and CR after the value
        {"1 x", "! trailing characters at line 1 column 3"},
        {"{}\n\n  }", "! trailing characters at line 3 column 3"},
        {"[1]]", "! trailing characters at line 1 column 4"},
        {"\"a\" \"b\"", "! trailing characters at line 1 column 5"},
        {"01", "! trailing characters at line 1 column 2"},
        {"1-2", "! trailing characters at line 1 column 2"},
        {"true false", "! trailing characters at line 1 column 6"},
        {"1 \f", "! trailing characters at line 1 column 3"},
        {"null\xC2\xA0", "! trailing characters at line 1 column 5"},
        {"{\"a\":\"}\"} ,", "! trailing characters at line 1 column 11"},
        // invalid UTF-8 and byte-order marks
        {"\"a\xFF\"", "! invalid UTF-8 at line 1 column 3"},
        {"[\n\"\xED\xA0\x80\"]", "! invalid UTF-8 at line 2 column 2"},
        {"{\"\xC0\xAF\":1}", "! invalid UTF-8 at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "! expected value at line 1 column 1"},
        // depth limit
        {nested(128, "1"), "= " + nested(128, "1")},
        {nested(129), "! recursion limit exceeded at line 1 column 129"},
        {"{\"a\":[{\"b\":\"[[[\"}]}", R"(= {"a":[{"b":"[[["}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strict(c.input), c.expected) << c.input;
    }
}

TEST(JsonStrictReader, DepthLimitIsTheMostNestingAllowed) {
    EXPECT_EQ(strict(R"({"a":[1]})", 2), R"(= {"a":[1]})");
    // The object is level 1 and its array level 2, so the inner array at column 11 is the first to
    // pass the limit. The bracket at column 8 lies inside a string and is not counted.
    EXPECT_EQ(strict(R"({"a":["[",[1]]})", 2), "! recursion limit exceeded at line 1 column 11");
    // A limit of 0 refuses even an empty array, while a bare number, as in the next check, has no
    // nesting and still reads.
    EXPECT_EQ(strict("[]", 0), "! recursion limit exceeded at line 1 column 1");
    EXPECT_EQ(strict("7", 0), "= 7");
    // Far past the limit: refused without building the tree.
    EXPECT_EQ(strict(nested(100000)), "! recursion limit exceeded at line 1 column 129");
}

// Numbers too large for a double, such as 1e400, count as errors and do not become infinity. The
// entry holding a NUL byte is given its length, since a plain literal would end at that byte.
TEST(JsonStrictReader, SyntaxErrorsFailWithoutThrowing) {
    const std::string_view bad[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{'a':1}",
        "{a:1}",
        "// c\n1",
        "NaN",
        "Infinity",
        "1e400",
        "-1e400",
        "+1",
        ".5",
        "1.",
        "1e",
        "tru",
        "\"\\x\"",
        "\"a",
        "\"\\ud800\"",
        "\"\\udc00x\"",
        "\"tab\there\"",
        std::string_view("\"\0\"", 3),
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":}",
        "\x01",
    };
    for (const auto text : bad) {
        const auto result = base::parse_json_strict(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_FALSE(result.error().empty()) << text;
        // The library's exception prefix must not show through in the message, and the lenient
        // reader has to refuse the same inputs.
        EXPECT_EQ(result.error().find("[json.exception"), std::string::npos) << result.error();
        EXPECT_FALSE(base::parse_json_lenient(text).has_value()) << text;
    }
    EXPECT_EQ(strict("{"),
              "! parse error at line 1, column 2: syntax error while parsing object key - "
              "unexpected end of input; expected string literal");
}

// The kind follows from the spelling and the range. A whole number up to 2^64-1 is unsigned, a
// negative one down to -2^63 is signed, and one step past either end becomes a float. A fraction
// or an exponent makes a float even when the value is whole, as in 1e3.
TEST(JsonStrictReader, NumbersKeepTheirKind) {
    const struct {
        const char* text;
        const char* kind;
    } cases[] = {
        {"3", "unsigned"},
        {"18446744073709551615", "unsigned"},
        {"18446744073709551616", "float"},  // past u64: read as a float
        {"-1", "signed"},
        {"-9223372036854775808", "signed"},
        {"-9223372036854775809", "float"},
        {"3.0", "float"},
        {"1e3", "float"},
        {"1E+3", "float"},
        {"-0", "float"},  // written back as -0.0
        {"-0.0", "float"},
        {"0", "unsigned"},
    };
    for (const auto& c : cases) {
        const auto result = base::parse_json_strict(c.text);
        ASSERT_TRUE(result.has_value()) << c.text;
        EXPECT_EQ(kind_of(*result), c.kind) << c.text;
        // The compact form reads back with the same kind and value.
        const auto again = base::parse_json_strict(base::to_compact_json(*result));
        ASSERT_TRUE(again.has_value()) << c.text;
        EXPECT_EQ(kind_of(*again), c.kind) << c.text;
        EXPECT_EQ(*again, *result) << c.text;
    }
    // -0.0 equals 0.0, so the comparison in the loop could not notice a lost sign; the sign bit
    // can.
    EXPECT_TRUE(std::signbit(base::parse_json_strict("-0")->get<double>()));
}

// Repeated keys and a leading byte-order mark are errors to the strict reader but accepted here.
// Text after the value and invalid UTF-8 are still refused, as the last two checks show.
TEST(JsonLenientReader, AcceptsAnyValidDocument) {
    const ReadCase cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},  // last one wins
        {nested(128, "0"), nested(128, "0")},
        {"\xEF\xBB\xBF[true]", "[true]"},
        {" -5 ", "-5"},
    };
    for (const auto& c : cases) {
        const auto result = base::parse_json_lenient(c.input);
        ASSERT_TRUE(result.has_value()) << c.input;
        EXPECT_EQ(base::to_compact_json(*result), c.expected) << c.input;
    }
    EXPECT_FALSE(base::parse_json_lenient("{} {}").has_value());
    EXPECT_FALSE(base::parse_json_lenient("\"\xFF\"").has_value());
}

// The lenient reader keeps the strict one's nesting limit: deeper documents are what crashes the
// recursive code after it (copies, comparisons, merges, writers).
TEST(JsonLenientReader, RefusesNestingPastTheLimit) {
    struct Case {
        std::string text;
        std::size_t max_depth;
        bool reads;
    };
    // The refused cases here fail because of depth alone, so one flag serves both checks below. In
    // the escaped-quote case the real depth is 1; if the \" were taken as the end of the string,
    // the four brackets after it would raise the count to 5, past the limit of 2.
    const Case cases[] = {
        {nested(base::kJsonMaxDepth), base::kJsonMaxDepth, true},
        {nested(base::kJsonMaxDepth + 1), base::kJsonMaxDepth, false},
        {nested(1000000), base::kJsonMaxDepth, false},
        {std::string(500000, '{'), base::kJsonMaxDepth, false},  // deep and broken
        {nested(1000), 1000, true},
        {R"({"a":")" + nested(1000) + R"("})", base::kJsonMaxDepth, true},  // brackets in a text
        {R"(["\"[[[["])", 2, true},                                       // an escaped quote
        {"[[7]]", 1, false},
        {"7", 0, true},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters go into the trace, because the longest input has two
        // million brackets.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(base::parse_json_lenient(c.text, c.max_depth).has_value(), c.reads);
        // The depth check must agree with the reader, also for the unclosed braces, so it cannot
        // depend on the text being valid JSON.
        EXPECT_EQ(base::json_nests_deeper_than(c.text, c.max_depth), !c.reads);
    }
}

// Selects the FieldReader getter that read_field calls, so that one table can cover getters with
// different result types.
enum class Field { String, F64, F64Or, U32, I64, U64, Bool };

struct FieldCase {
    Field field;
    const char* key;
    std::string expected;  // "= value" or "! error"
};

std::string read_field(const FieldReader& reader, Field field, std::string_view key) {
    // Generic because the getters return different value types. Wrapping the value in Json gives
    // one text form that still shows the type: a double 3 renders as 3.0, an integer as 3.
    const auto render = [](const auto& result) -> std::string {
        if (!result) return "! " + result.error();
        return "= " + base::to_compact_json(Json(*result));
    };
    switch (field) {
        case Field::String:
            return render(reader.string(key));
        case Field::F64:
            return render(reader.f64(key));
        case Field::F64Or:
            // The fallback 0.5 is what the table expects when the key is missing or null.
            return render(reader.f64_or(key, 0.5));
        case Field::U32:
            return render(reader.u32(key));
        case Field::I64:
            return render(reader.i64(key));
        case Field::U64:
            return render(reader.u64(key));
        case Field::Bool:
            return render(reader.boolean(key));
    }
    // Reached only if field holds none of the listed enumerators, since the cases above all
    // return.
    return "?";
}

// A number of the right kind but out of range is an "invalid value", and a value of another kind
// an "invalid type". The integer getters refuse 3.0 and 1e3 although these are whole, while f64
// takes integers and widens them, so 3 reads as 3.0. f64_or treats null like a missing key, but a
// value of a wrong type is still an error.
TEST(JsonFieldReader, TypedAccessWithSerdeTexts) {
    const auto object = base::parse_json_strict(R"({
        "s": "a", "u": 3, "neg": -1, "f": 3.0, "e": 1e3, "frac": 2.5,
        "u32max": 4294967295, "big": 4294967296, "b": true, "n": null, "o": {}, "arr": [1],
        "u64max": 18446744073709551615, "i64max": 9223372036854775807,
        "i64min": -9223372036854775808, "quote": "x\"y\n"
    })");
    ASSERT_TRUE(object.has_value()) << object.error();
    const FieldReader reader(*object);
    const FieldCase cases[] = {
        {Field::U32, "u", "= 3"},
        {Field::U32, "u32max", "= 4294967295"},
        {Field::U32, "big", "! invalid value: integer `4294967296`, expected u32"},
        {Field::U32, "neg", "! invalid value: integer `-1`, expected u32"},
        {Field::U32, "f", "! invalid type: floating point `3.0`, expected u32"},
        {Field::U32, "e", "! invalid type: floating point `1000.0`, expected u32"},
        {Field::U32, "frac", "! invalid type: floating point `2.5`, expected u32"},
        {Field::U32, "s", "! invalid type: string \"a\", expected u32"},
        {Field::U32, "b", "! invalid type: boolean `true`, expected u32"},
        {Field::U32, "n", "! invalid type: null, expected u32"},
        {Field::U32, "o", "! invalid type: map, expected u32"},
        {Field::U32, "arr", "! invalid type: sequence, expected u32"},
        {Field::U32, "missing", "! missing field `missing`"},
        {Field::U64, "u64max", "= 18446744073709551615"},
        {Field::U64, "neg", "! invalid value: integer `-1`, expected u64"},
        {Field::U64, "e", "! invalid type: floating point `1000.0`, expected u64"},
        {Field::I64, "neg", "= -1"},
        {Field::I64, "i64min", "= -9223372036854775808"},
        {Field::I64, "i64max", "= 9223372036854775807"},
        {Field::I64, "u64max", "! invalid value: integer `18446744073709551615`, expected i64"},
        {Field::I64, "f", "! invalid type: floating point `3.0`, expected i64"},
        {Field::F64, "u", "= 3.0"},
        {Field::F64, "neg", "= -1.0"},
        {Field::F64, "frac", "= 2.5"},
        {Field::F64, "e", "= 1000.0"},
        {Field::F64, "s", "! invalid type: string \"a\", expected f64"},
        {Field::F64, "n", "! invalid type: null, expected f64"},
        {Field::F64, "missing", "! missing field `missing`"},
        {Field::F64Or, "missing", "= 0.5"},
        {Field::F64Or, "n", "= 0.5"},
        {Field::F64Or, "u", "= 3.0"},
        {Field::F64Or, "b", "! invalid type: boolean `true`, expected f64"},
        {Field::String, "s", "= \"a\""},
        {Field::String, "u", "! invalid type: integer `3`, expected a string"},
        {Field::String, "n", "! invalid type: null, expected a string"},
        {Field::Bool, "b", "= true"},
        {Field::Bool, "s", "! invalid type: string \"a\", expected a boolean"},
        {Field::Bool, "quote", "! invalid type: string \"x\\\"y\\n\", expected a boolean"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_field(reader, c.field, c.key), c.expected) << c.key;
    }
    // A key whose value is null counts as present, although f64_or falls back for it.
    EXPECT_TRUE(reader.has("n"));
    EXPECT_FALSE(reader.has("missing"));
}

// The key "0" is not taken as an index into the array: the lookup reports a missing field instead
// of failing in some other way, and f64_or returns its fallback.
TEST(JsonFieldReader, NonObjectHasNoFields) {
    const Json array = Json::array({1});
    const FieldReader reader(array);
    EXPECT_FALSE(reader.has("0"));
    EXPECT_EQ(reader.u32("0").error(), "missing field `0`");
    EXPECT_EQ(*reader.f64_or("x", 2.0), 2.0);
}

TEST(JsonDescribe, DescribesValuesForErrorTexts) {
    const struct {
        Json value;
        const char* expected;
    } cases[] = {
        {Json(nullptr), "null"},
        {Json(false), "boolean `false`"},
        {Json(7u), "integer `7`"},
        {Json(-7), "integer `-7`"},
        {Json(1000.0), "floating point `1000.0`"},
        {Json(0.85), "floating point `0.85`"},
        {Json(1e300), "floating point `1e300`"},
        {Json(-1.5e-7), "floating point `-1.5e-7`"},
        {Json(std::nan("")), "floating point `NaN`"},
        {Json("tab\there\x01\\"), "string \"tab\\there\\u{1}\\\\\""},
        {Json("é"), "string \"é\""},
        {Json::object(), "map"},
        {Json::array(), "sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::describe_json_value(c.value), c.expected) << c.expected;
    }
}

}  // namespace
