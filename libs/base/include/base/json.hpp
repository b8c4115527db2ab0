#pragma once
// JSON trees (nlohmann::json: keys sorted by bytes, number kinds kept) and records that keep
// their declared key order (nlohmann::ordered_json), with the writers of our stored-file form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Stored-file form: two-space indent, one member or element per line, ": " between key and
// value, {} and [] when empty, floats always with a fraction ("810.0"), non-finite numbers as
// null, no line break after the last bracket. Invalid UTF-8 in strings is replaced by U+FFFD.
std::string to_pretty_json(const Json& value);
std::string to_pretty_json(const OrderedJson& value);
// Same rules on one line with no spaces.
std::string to_compact_json(const Json& value);
std::string to_compact_json(const OrderedJson& value);

// Lenient read: any syntactically valid JSON document; nullopt otherwise. Never throws.
std::optional<Json> parse_json_lenient(std::string_view text);

// Strict read: refuses invalid UTF-8, duplicate object keys ("duplicate field `x`"), nesting
// deeper than `max_depth`, and anything but white space after the value.
Result<Json> parse_json_strict(std::string_view text, std::size_t max_depth = 128);

// Typed field access over a strictly read object with serde-like error texts:
// "missing field `x`", "invalid type: string \"a\", expected u32",
// "invalid value: integer `-1`, expected u32", "invalid type: floating point `3.0`, expected u32".
class FieldReader {
public:
    explicit FieldReader(const Json& object);

    Result<std::string> string(std::string_view key) const;
    Result<double> f64(std::string_view key) const;  // integer or float
    Result<std::uint32_t> u32(std::string_view key) const;
    Result<std::int64_t> i64(std::string_view key) const;
    Result<std::uint64_t> u64(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    // Missing or null key gives the fallback; a wrong type is still an error.
    Result<double> f64_or(std::string_view key, double fallback) const;
    bool has(std::string_view key) const;

private:
    const Json& object_;
};

// Describes a value for error texts the way the messages above do ("string \"a\"", "integer
// `-1`", "floating point `3.0`", "boolean `true`", "map", "sequence", "null").
std::string describe_json_value(const Json& value);

}  // namespace base
