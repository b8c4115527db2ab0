/*
 * Reads typed fields out of a JSON object and reports mismatches as text saying what was found and
 * what was expected. A typed getter looks the key up, checks the stored JSON kind, and converts
 * only after that check, so a missing or mistyped field comes back as an error result. Range
 * errors and kind errors get different prefixes, and both quote the value through the same
 * describing function. Strings in those messages are escaped and repaired to well-formed UTF-8
 * first.
 */
#include "base/json.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json_detail.hpp"

namespace base {
namespace {

using json_detail::append_finite_double;
using json_detail::kReplacement;
using json_detail::utf8_step;
using json_detail::Utf8Step;

// ---------------------------------------------------------------------------------------------
// Field reading

std::string describe_string(std::string_view s) {
    // Debug-style quoting: quotes, backslashes and control characters escaped.
    std::string out = "string \"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c >= 0x80) {
            const Utf8Step step = utf8_step(s, pos);
            if (!step.valid) {
                // Each malformed run becomes one replacement character, and the step length then
                // skips the whole run.
                out += kReplacement;
            } else if (c == 0xC2 && static_cast<unsigned char>(s[pos + 1]) < 0xA0) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[pos + 1]));
            } else {
                out.append(s.substr(pos, step.length));
            }
            pos += step.length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++pos;
    }
    out.push_back('"');
    return out;
}

// NaN and infinities are answered here because append_finite_double accepts finite values only.
std::string float_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::string out;
    append_finite_double(out, d);
    return out;
}

// For a value of the wrong JSON kind, such as a string where a number is wanted.
std::unexpected<std::string> invalid_type(const Json& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

// For a value of an acceptable kind that lies outside the target range.
std::unexpected<std::string> invalid_value(const Json& v, std::string_view expected) {
    return fail(fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected));
}

// A non-object acts like an empty object: every lookup yields nullptr. The result points into the
// object, so it must not be kept past a change to, or the end of, that object.
const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Only absence is an error here. A key holding null is returned, and the typed getters then reject
// it as "invalid type: null".
Result<const Json*> require(const Json& object, std::string_view key) {
    const Json* v = find_member(object, key);
    if (v == nullptr) return fail(fmt::format("missing field `{}`", key));
    return v;
}

// max is inclusive. Floating-point numbers are refused even when whole, so 3.0 is an invalid type,
// not 3.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > max) return invalid_value(v, expected);
        return n;
    }
    // is_number_integer is also true for unsigned values, so this test has to come after the
    // unsigned one.
    if (v.is_number_integer()) {  // signed
        const auto n = v.get<std::int64_t>();
        // The sign is tested before the cast; otherwise -1 would turn into 18446744073709551615
        // and pass a 64-bit limit.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(v, expected);
        return static_cast<std::uint64_t>(n);
    }
    return invalid_type(v, expected);
}

// Integers are accepted too, and those beyond 2^53 in magnitude may be rounded.
Result<double> read_f64(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return invalid_type(v, "f64");
}

}  // namespace

// Scalars are shown with their value, while arrays and objects are named by kind only, so a
// message does not grow with their contents. Strings are quoted in full.
std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            return describe_string(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
    }
    return "null";
}

FieldReader::FieldReader(const Json& object) : object_(object) {}

// True for a key whose value is null as well.
bool FieldReader::has(std::string_view key) const { return find_member(object_, key) != nullptr; }

Result<std::string> FieldReader::string(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    if (!(*v)->is_string()) return invalid_type(**v, "a string");
    return (*v)->get<std::string>();
}

Result<double> FieldReader::f64(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    return read_f64(**v);
}

Result<double> FieldReader::f64_or(std::string_view key, double fallback) const {
    const Json* v = find_member(object_, key);
    // An explicit null counts as absent, but a value of another wrong kind is still an error and
    // does not fall back.
    if (v == nullptr || v->is_null()) return fallback;
    return read_f64(*v);
}

Result<std::uint32_t> FieldReader::u32(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    // The limit makes the narrowing below lossless: 4294967296 fails with "invalid value: integer
    // `4294967296`, expected u32".
    auto n = read_unsigned(**v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return fail(std::move(n.error()));
    return static_cast<std::uint32_t>(*n);
}

Result<std::uint64_t> FieldReader::u64(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    // With the full 64-bit limit, only negative integers can fail the range check.
    return read_unsigned(**v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::int64_t> FieldReader::i64(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    const Json& j = **v;
    // Unsigned values are handled first so that 9223372036854775808 is reported as out of range
    // and not wrapped to a negative number.
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return invalid_value(j, "i64");
        }
        return static_cast<std::int64_t>(n);
    }
    // Only signed values reach this point as integers, and they already fit.
    if (j.is_number_integer()) return j.get<std::int64_t>();
    return invalid_type(j, "i64");
}

Result<bool> FieldReader::boolean(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    // No coercion: 0, 1 and "true" are all rejected.
    if (!(*v)->is_boolean()) return invalid_type(**v, "a boolean");
    return (*v)->get<bool>();
}

}  // namespace base
