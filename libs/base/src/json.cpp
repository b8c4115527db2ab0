/*
 * Writes JSON text, reads it in a lenient and a strict form, and takes typed fields out of parsed
 * objects. Writing goes through one recursive Writer that serves both layouts and both object
 * types. Strict reading feeds parser events to StrictTreeBuilder, which stops at the first breach;
 * parse_json_strict then tells from the builder's state which error to report and, where a
 * position is needed, scans the text again to find it. FieldReader works on the finished tree: a
 * getter looks up a member, checks its type and range, and returns the value or an error text
 * describing what was found.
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

namespace base {
namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8

struct Utf8Step {
    std::size_t length;  // bytes of the sequence, or of the maximal invalid subpart
    bool valid;
};

// Well-formed sequences per the Unicode table (no overlongs, surrogates or values past
// U+10FFFF). An invalid sequence reports its maximal subpart, so a truncated character becomes
// a single U+FFFD, as the Unicode recommended practice (and most decoders) do.
Utf8Step utf8_step(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned lead = byte(pos);
    if (lead < 0x80) return {1, true};
    std::size_t need = 0;
    // Bounds for the next continuation byte. Only the byte right after the lead can have a
    // narrower range; the loop widens it again for the rest.
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        // E0 followed by 80 to 9F would spell a character that fits in two bytes, so the second
        // byte starts at A0. F0 starts at 90 for the same reason.
        lo = 0xA0;
    } else if (lead == 0xED) {
        need = 2;
        // ED followed by A0 or more would give the surrogates U+D800 to U+DFFF.
        hi = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        need = 2;
    } else if (lead == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (lead == 0xF4) {
        need = 3;
        // F4 followed by 90 or more would go past U+10FFFF.
        hi = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards cannot begin a sequence.
        return {1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // For E2 82 at the end of the text, 82 is accepted and the third byte is missing: the
        // result is length 2, invalid. The length is at least 1 in every case, so callers always
        // move forward.
        if (pos + i >= s.size()) return {i, false};
        const unsigned c = byte(pos + i);
        if (c < lo || c > hi) return {i, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {need + 1, true};
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        // A shortcut for ASCII; utf8_step would give the same result.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = utf8_step(s, pos);
        if (!step.valid) return pos;
        pos += step.length;
    }
    return std::string_view::npos;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// ---------------------------------------------------------------------------------------------
// Numbers

// Shortest round-trip digits laid out the way our stored files have always shown them: plain
// decimal with a fraction for magnitudes 1e-5 .. 1e16 ("810.0", "0.85", "0.00001"), else
// exponent form ("1e300", "1.5e-7", "5e-324"). Finite values only.
void append_finite_double(std::string& out, double value) {
    std::array<char, 64> buf{};
    // Without a precision to_chars writes the fewest digits that read back as the same double,
    // whatever the locale: 810 gives "8.1e+02". The buffer has room to spare, since this form
    // takes at most 24 characters.
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    // Drops the point: "8.1" leaves "81", and the exponent alone now says where the point belongs.
    for (const char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    std::string_view exp_text = sci.substr(e + 1);
    bool exp_negative = false;
    // from_chars does not accept a leading plus, so the sign is taken off by hand.
    if (!exp_text.empty() && (exp_text.front() == '+' || exp_text.front() == '-')) {
        exp_negative = exp_text.front() == '-';
        exp_text.remove_prefix(1);
    }
    int exp10 = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    if (exp_negative) exp10 = -exp10;

    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= |value| < 10^kk
    // Number of zeros missing between the last digit and the point; a negative k puts the point
    // among or before the digits. For 810: digits "81", exp10 2, kk 3, k 1.
    const int k = kk - length;
    // Whole numbers: "81", one zero, ".0". The fraction keeps the value a float when it is read
    // back instead of an integer. Zero passes here too, with kk 1 and k 0, as "0.0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // 12.5 has digits "125" and kk 2, so the point goes after "12". Here kk is smaller than
        // length, so at least one digit follows the point.
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00001 has kk -4, which puts four zeros between the point and the 1. From kk -5 down
        // the exponent form takes over.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // 1.5e-7 has digits "15" and kk -6, and the exponent written is kk - 1. A single digit
        // gets no point, as in "1e300".
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
}

template <class Int>
void append_integer(std::string& out, Int value) {
    // Holds the longest 64-bit value: 20 digits, or a sign and 19.
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), res.ptr);
}

// ---------------------------------------------------------------------------------------------
// Writer

void append_json_string(std::string& out, std::string_view s) {
    // The output is valid UTF-8 for any input: malformed bytes become U+FFFD rather than an error,
    // and well-formed characters beyond ASCII go out unescaped.
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c >= 0x80) {
            const Utf8Step step = utf8_step(s, pos);
            if (step.valid) {
                out.append(s.substr(pos, step.length));
            } else {
                out += kReplacement;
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
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++pos;
    }
    out.push_back('"');
}

// Walks a tree and appends its text to out_. Containers follow one pattern: opening bracket,
// separator before each child at level + 1, then close at their own level. That puts commas only
// between children and keeps an empty container on one line, as [] or {}. take moves the text out,
// so one Writer serves one document.
class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    // level is the nesting depth of v itself, 0 for the root. The function calls itself for each
    // child, so stack use grows with the depth of the tree.
    template <class J>
    void value(const J& v, std::size_t level) {
        using value_t = nlohmann::detail::value_t;
        switch (v.type()) {
            case value_t::null:
            case value_t::discarded:
                out_ += "null";
                break;
            case value_t::boolean:
                out_ += v.template get<bool>() ? "true" : "false";
                break;
            case value_t::number_integer:
                append_integer(out_, v.template get<typename J::number_integer_t>());
                break;
            case value_t::number_unsigned:
                append_integer(out_, v.template get<typename J::number_unsigned_t>());
                break;
            case value_t::number_float: {
                const double d = v.template get<double>();
                // JSON has no notation for NaN or infinity; such a number is written as null and
                // does not come back as a number.
                if (std::isfinite(d)) {
                    append_finite_double(out_, d);
                } else {
                    out_ += "null";
                }
                break;
            }
            case value_t::string:
                append_json_string(out_, v.template get_ref<const typename J::string_t&>());
                break;
            case value_t::binary: {
                // Never stored by us; bytes go out as an array of numbers.
                const auto& bytes = v.template get_ref<const typename J::binary_t&>();
                out_.push_back('[');
                bool first = true;
                for (const auto b : bytes) {
                    separator(first, level + 1);
                    append_integer(out_, static_cast<unsigned>(b));
                }
                close(']', bytes.empty(), level);
                break;
            }
            case value_t::array: {
                const auto& items = v.template get_ref<const typename J::array_t&>();
                out_.push_back('[');
                bool first = true;
                for (const auto& item : items) {
                    separator(first, level + 1);
                    value(item, level + 1);
                }
                close(']', items.empty(), level);
                break;
            }
            case value_t::object: {
                const auto& members = v.template get_ref<const typename J::object_t&>();
                out_.push_back('{');
                bool first = true;
                // Members come out in the order in which their container iterates, so the object
                // type alone decides the order in the text.
                for (const auto& [key, member] : members) {
                    separator(first, level + 1);
                    append_json_string(out_, key);
                    out_ += pretty_ ? ": " : ":";
                    value(member, level + 1);
                }
                close('}', members.empty(), level);
                break;
            }
        }
    }

    std::string take() { return std::move(out_); }

  private:
    // Clears the caller's flag, so that only children after the first are preceded by a comma.
    void separator(bool& first, std::size_t level) {
        if (!first) out_.push_back(',');
        first = false;
        newline(level);
    }

    // An empty container had no line break after its opening bracket and gets none before the
    // closing one.
    void close(char bracket, bool empty, std::size_t level) {
        if (!empty) newline(level);
        out_.push_back(bracket);
    }

    // Two spaces a level; the compact layout adds nothing.
    void newline(std::size_t level) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(level * 2, ' ');
    }

    bool pretty_;
    std::string out_;
};

template <class J>
std::string write_json(const J& value, bool pretty) {
    Writer writer(pretty);
    writer.value(value, 0);
    return writer.take();
}

// ---------------------------------------------------------------------------------------------
// Strict reader

struct TextPosition {
    std::size_t line;
    std::size_t column;
};

// 1-based line and byte column of an offset.
TextPosition position_of(std::string_view text, std::size_t offset) {
    // skip_string can return an offset past the end, which is counted here as the end of the text.
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, offset - line_start + 1};
}

std::string at(std::string_view what, std::string_view text, std::size_t offset) {
    const TextPosition p = position_of(text, offset);
    return fmt::format("{} at line {} column {}", what, p.line, p.column);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_json_space(text[pos])) ++pos;
    return pos;
}

// Returns the offset just past the closing quote. A backslash takes the next byte with it, so an
// escaped quote does not end the string. If the closing quote is missing the result lies past the
// end, so callers must compare it with the size before indexing.
std::size_t skip_string(std::string_view text, std::size_t pos) {  // pos at the opening quote
    ++pos;
    while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
    return pos + 1;
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos;
}

// End of the first value of a text that the parser has already read whole; only used to place
// the "trailing characters" error, so it may trust the syntax.
std::size_t first_value_end(std::string_view text) {
    std::size_t pos = skip_space(text, 0);
    if (pos >= text.size()) return pos;
    const char c = text[pos];
    if (c == '{' || c == '[') {
        // Counts depth without comparing bracket kinds. Strings are skipped whole, so that in
        // {"a":"}"} the brace inside the quotes does not close the object.
        std::size_t depth = 0;
        while (pos < text.size()) {
            const char d = text[pos];
            if (d == '"') {
                pos = skip_string(text, pos);
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            if (d == '}' || d == ']') {
                if (--depth == 0) return pos + 1;
            }
            ++pos;
        }
        return pos;
    }
    if (c == '"') return skip_string(text, pos);
    if (c == 't' || c == 'n') return pos + 4;
    if (c == 'f') return pos + 5;
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    if (c == '-') ++pos;
    // A leading zero is the whole integer part: in "01" the value is 0, and the 1 is what trails.
    if (pos < text.size() && text[pos] == '0') {
        ++pos;
    } else {
        pos = skip_digits(text, pos);
    }
    // A point counts only with a digit behind it, and likewise an exponent below; otherwise the
    // number ends before it.
    if (pos + 1 < text.size() && text[pos] == '.' && text[pos + 1] >= '0' && text[pos + 1] <= '9') {
        pos = skip_digits(text, pos + 1);
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exp = pos + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
        const std::size_t end = skip_digits(text, exp);
        if (end > exp) pos = end;
    }
    return pos;
}

// Offset of the bracket that opens nesting level `level` (1-based) first.
std::size_t bracket_opening_level(std::string_view text, std::size_t level) {
    // Used after the builder has refused a container, so the text up to that bracket is well
    // formed. For [[1]] and level 2 the result is offset 1. If no bracket goes that deep, the size
    // of the text is returned.
    std::size_t depth = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            pos = skip_string(text, pos);
            continue;
        }
        if (c == '{' || c == '[') {
            if (++depth == level) return pos;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
        ++pos;
    }
    return text.size();
}

// Builds the tree from parser events and refuses what the strict form forbids.
class StrictTreeBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Containers may nest max_depth deep: with 2, [[1]] passes and [[[1]]] is refused. With 0 only
    // a scalar is accepted.
    explicit StrictTreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

    // The event functions return true to go on and false to stop the parser at once; the reason
    // for a stop is kept in the fields below.
    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) {
        // The only signed zero the lexer yields is "-0": keep it a float so it is written back as
        // "-0.0" and reads back the same.
        if (v == 0) return scalar(Json(-0.0));
        return scalar(Json(v));
    }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t& /*text*/) { return scalar(Json(v)); }
    // Moves out of the parser's own buffer, which the SAX interface allows.
    bool string(string_t& v) { return scalar(Json(std::move(v))); }
    bool binary(binary_t& /*v*/) { return false; }  // not produced by the text format

    bool start_object(std::size_t /*elements*/) { return open(Json::value_t::object); }
    bool start_array(std::size_t /*elements*/) { return open(Json::value_t::array); }

    bool key(string_t& k) {
        Json& object = *stack_.back();
        if (object.contains(k)) {
            error_ = fmt::format("duplicate field `{}`", k);
            return false;
        }
        member_ = &object[k];
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The parser also reports text after a complete value and numbers too large for a double
    // through this call. The text is only stored; parse_json_strict decides whether it is the one
    // to show.
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> keep the text.
        std::string_view what = ex.what();
        if (const auto cut = what.find("] ");
            !what.empty() && what.front() == '[' && cut != std::string_view::npos) {
            what.remove_prefix(cut + 2);
        }
        syntax_error_ = std::string(what);
        return false;
    }

    const std::string& error() const { return error_; }
    const std::string& syntax_error() const { return syntax_error_; }
    bool depth_exceeded() const { return depth_exceeded_; }
    bool value_complete() const { return complete_; }
    Json take() { return std::move(root_); }

  private:
    // Puts v at the root, at the end of the innermost array or into the member named last, and
    // returns the address where it now lives.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& items = top.get_ref<Json::array_t&>();
            // This can move the array's elements, but none of them is on stack_ while the array
            // itself is innermost, so the stored pointers stay valid.
            items.push_back(std::move(v));
            return &items.back();
        }
        *member_ = std::move(v);
        return member_;
    }

    bool scalar(Json&& v) {
        place(std::move(v));
        if (stack_.empty()) complete_ = true;
        return true;
    }

    bool open(Json::value_t kind) {
        // Checked before the container is created, so stack_ never holds more than max_depth_
        // entries.
        if (stack_.size() >= max_depth_) {
            depth_exceeded_ = true;
            return false;
        }
        // The pointer pushed is to the container in its final place in the tree, not to the
        // temporary; children are then added there directly.
        stack_.push_back(place(Json(kind)));
        return true;
    }

    // Closing the outermost container completes the document. If the parser fails after that, the
    // cause is text behind the value.
    bool close() {
        stack_.pop_back();
        if (stack_.empty()) complete_ = true;
        return true;
    }

    std::size_t max_depth_;
    Json root_;
    std::vector<Json*> stack_;  // open containers; children only go into the innermost one
    // Set by key and used by the very next value. Keys of a nested object may overwrite it,
    // because that object is already in its place by then.
    Json* member_ = nullptr;
    // Set for a duplicate key only; the parser's own message goes into syntax_error_.
    std::string error_;
    std::string syntax_error_;
    bool depth_exceeded_ = false;
    bool complete_ = false;
};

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

std::string float_text(double d) {
    // append_finite_double takes finite values only, so the others must be dealt with first.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::string out;
    append_finite_double(out, d);
    return out;
}

// For a value of the wrong kind, as in: invalid type: string "x", expected u32. invalid_value is
// for the right kind outside its range.
std::unexpected<std::string> invalid_type(const Json& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

std::unexpected<std::string> invalid_value(const Json& v, std::string_view expected) {
    return fail(fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected));
}

// Gives null both for an absent key and for a value that is no object. The pointer leads into
// object and is good only while that is left unchanged.
const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member that holds null counts as present; the getters then refuse it by its type.
Result<const Json*> require(const Json& object, std::string_view key) {
    const Json* v = find_member(object, key);
    if (v == nullptr) return fail(fmt::format("missing field `{}`", key));
    return v;
}

Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
    // Unsigned has to be tested first: is_number_integer is true for both kinds, and a number
    // above the signed maximum would come out negative in the branch below.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > max) return invalid_value(v, expected);
        return n;
    }
    if (v.is_number_integer()) {  // signed
        const auto n = v.get<std::int64_t>();
        // The sign is tested before the cast, which would turn -1 into a huge number. Here -1 is
        // an invalid value, while a signed 5 passes.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(v, expected);
        return static_cast<std::uint64_t>(n);
    }
    // Floats end up here even when whole: 5.0 is not accepted as an integer.
    return invalid_type(v, expected);
}

// Integers are accepted too and converted; beyond 2^53 the result may be rounded.
Result<double> read_f64(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return invalid_type(v, "f64");
}

}  // namespace

std::string to_pretty_json(const Json& value) { return write_json(value, true); }
std::string to_pretty_json(const OrderedJson& value) { return write_json(value, true); }
std::string to_compact_json(const Json& value) { return write_json(value, false); }
std::string to_compact_json(const OrderedJson& value) { return write_json(value, false); }

// Takes what the library's parser takes: a byte-order mark is skipped, and of duplicate keys the
// last value stays. There is no depth limit, and a failure gives no reason.
std::optional<Json> parse_json_lenient(std::string_view text) {
    try {
        Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Result<Json> parse_json_strict(std::string_view text, std::size_t max_depth) {
    try {
        // The parser would skip a byte-order mark silently; the strict form has none.
        if (text.starts_with("\xEF\xBB\xBF")) return fail(at("expected value", text, 0));
        // Checked ahead of the parser, so that the error can name the line and column of the first
        // bad byte.
        if (const auto bad = first_invalid_utf8(text); bad != std::string_view::npos) {
            return fail(at("invalid UTF-8", text, bad));
        }
        StrictTreeBuilder builder(max_depth);
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return builder.take();
        // The parser stops at the first failure, and the builder's state tells which one it was.
        // Text behind the value must be tested before the syntax error, because the parser's own
        // message is set in that case too.
        if (!builder.error().empty()) return fail(builder.error());
        if (builder.depth_exceeded()) {
            return fail(
                at("recursion limit exceeded", text, bracket_opening_level(text, max_depth + 1)));
        }
        if (builder.value_complete()) {
            // For "1 2" the value ends at offset 1, the space is skipped, and offset 2 is reported
            // as column 3.
            return fail(at("trailing characters", text, skip_space(text, first_value_end(text))));
        }
        if (!builder.syntax_error().empty()) return fail(builder.syntax_error());
        return fail("invalid JSON");
    } catch (const std::exception& e) {
        // Turns exceptions, such as one for exhausted memory, into an ordinary error value.
        return fail(fmt::format("invalid JSON: {}", e.what()));
    }
}

// Supplies the "found" half of the type and range errors. Scalars are shown with their value,
// strings quoted in full; arrays and objects are named by kind only, so their size does not affect
// the message.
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

// Also true for a member that holds null, unlike f64_or, which treats null as absent.
bool FieldReader::has(std::string_view key) const { return find_member(object_, key) != nullptr; }

// The required getters share this pattern: require supplies the error for a missing field, and the
// type is tested before get, which would otherwise throw on a mismatch.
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

// The fallback stands in for an absent member and for null. A value of another wrong type, such as
// a string, is still an error.
Result<double> FieldReader::f64_or(std::string_view key, double fallback) const {
    const Json* v = find_member(object_, key);
    if (v == nullptr || v->is_null()) return fallback;
    return read_f64(*v);
}

Result<std::uint32_t> FieldReader::u32(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    auto n = read_unsigned(**v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return fail(std::move(n.error()));
    // read_unsigned has already held the number to the 32-bit range, so the cast loses nothing.
    return static_cast<std::uint32_t>(*n);
}

Result<std::uint64_t> FieldReader::u64(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    // With this maximum only negative integers can fail by range.
    return read_unsigned(**v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::int64_t> FieldReader::i64(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    const Json& j = **v;
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        // One past the signed maximum, 9223372036854775808, still fits the unsigned type but would
        // turn negative in the cast.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return invalid_value(j, "i64");
        }
        return static_cast<std::int64_t>(n);
    }
    // Unsigned numbers have returned above, so what is left is signed and fits as it stands.
    if (j.is_number_integer()) return j.get<std::int64_t>();
    return invalid_type(j, "i64");
}

Result<bool> FieldReader::boolean(std::string_view key) const {
    auto v = require(object_, key);
    if (!v) return fail(std::move(v.error()));
    // The numbers 0 and 1 and the string "true" are refused; nothing is converted to a boolean.
    if (!(*v)->is_boolean()) return invalid_type(**v, "a boolean");
    return (*v)->get<bool>();
}

}  // namespace base
