#pragma once
// JSON trees (nlohmann::json: keys sorted by bytes, number kinds kept) and records that keep
// their declared key order (nlohmann::ordered_json), with the writers of our stored-file form.
#include <cstddef>
#include <cstdint>
#include <functional>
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
// Same rules on one line with no spaces. `expected_size`: room to write into at first, for a
// text written again and again at about the same size.
std::string to_compact_json(const Json& value, std::size_t expected_size = 0);
std::string to_compact_json(const OrderedJson& value, std::size_t expected_size = 0);
// One float as those writers give it ("810.0", "0.25"; non-finite as null), for texts written
// piece by piece that must read the same as a whole document written at once.
void append_json_number(std::string& out, double value);
// One string with its quotes, escaped as those writers escape it.
void append_json_string(std::string& out, std::string_view text);
// Whether `text` is printable ASCII without a quote or a backslash, which append_json_string
// copies unchanged between its quotes.
bool json_text_is_plain(std::string_view text);
// Room write_json_number may need at its `to`.
inline constexpr std::size_t kJsonNumberRoom = 48;
// The float append_json_number writes, written at `to` instead; returns the end of it.
char* write_json_number(char* to, double value);

// Writes the pretty stored-file form piece by piece, for documents too large to build as a
// tree first: the same bytes to_pretty_json gives for the tree of the same values (compact: the
// bytes of to_compact_json). Object members come out in the order they are given (a Json tree
// sorts its keys), and a key must be followed by exactly one value.
class JsonStreamWriter {
public:
    enum class Layout { Pretty, Compact };
    // Where the text goes piece by piece, in order.
    using Sink = std::function<void(std::string_view)>;

    explicit JsonStreamWriter(std::size_t expected_size = 0, Layout layout = Layout::Pretty);
    // Hands the text to `sink` each time `buffer_size` bytes are written and on flush(), so a
    // large document is never held whole (a refresh writes tens of megabytes to a file).
    JsonStreamWriter(std::size_t buffer_size, Layout layout, Sink sink);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view text);  // invalid UTF-8 becomes U+FFFD
    void number(double value);           // with a fraction; non-finite as null
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void boolean(bool value);
    void null();

    // The text written so far (with a sink: since the last piece handed over); the writer is
    // empty afterwards.
    std::string take();
    // With a sink: hands it what is written so far. Call it once the document is complete.
    void flush();

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline();
    void put(std::string_view bytes);
    void put(char byte);
    char* room(std::size_t bytes);  // where `bytes` more bytes go; the caller then counts them
    void grow(std::size_t bytes);   // room's rare step: a larger buffer

    // Sized ahead of the text and cut to `written_` by take(), so a piece is a copy into place
    // rather than an append that checks and grows the string each time.
    std::string out_;
    std::size_t written_ = 0;
    std::string scratch_;  // one escaped string or formatted number
    std::size_t level_ = 0;
    bool first_ = true;       // nothing written yet in the innermost open container
    bool after_key_ = false;  // a key was written, its value comes next
    bool compact_ = false;
    Sink sink_;
};

// How deep any JSON we read may nest. Deeper documents are refused by every reader: their
// trees are copied, compared, merged and written by recursion, which would exhaust the stack.
inline constexpr std::size_t kJsonMaxDepth = 128;

// Whether `text` opens more than `max_depth` nested objects or arrays at some point. Looks at
// brackets outside strings only; the text need not be valid JSON.
bool json_nests_deeper_than(std::string_view text, std::size_t max_depth);

// Lenient read: any syntactically valid JSON document nested at most `max_depth` deep; nullopt
// otherwise. Never throws.
std::optional<Json> parse_json_lenient(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// Strict read: refuses invalid UTF-8, duplicate object keys ("duplicate field `x`"), nesting
// deeper than `max_depth`, and anything but white space after the value.
Result<Json> parse_json_strict(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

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
