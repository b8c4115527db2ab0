/*
 * Turns JSON text into a tree, in a lenient form that answers with nothing on failure and a strict
 * form that returns a message. The lenient path measures bracket depth on the raw text, then hands
 * it to the library parser. The strict path checks the bytes, then lets the parser send events to
 * a tree builder, which stops it by returning false. What the builder recorded selects the
 * message, and several errors are placed by scanning the text again from the start.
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

using json_detail::first_invalid_utf8;

// ---------------------------------------------------------------------------------------------
// Strict reader

struct TextPosition {
    std::size_t line;
    std::size_t column;
};

// 1-based line and byte column of an offset.
TextPosition position_of(std::string_view text, std::size_t offset) {
    // Clamping makes an offset past the end report the end of the text. In "a\nbc", offset 3 lies
    // after the newline at 1, so the line is 2, it starts at 2, and the column is 3 - 2 + 1 = 2.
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

std::size_t skip_string(std::string_view text, std::size_t pos) {  // pos at the opening quote
    // An escape counts as two bytes, so the quote in `\"` does not end the string. Without a
    // closing quote the result lies beyond text.size(), so callers must compare before they read.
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
        // Both bracket kinds share one count, which is enough because the parser has already
        // matched them. Strings are jumped over so that a bracket inside one does not count.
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
    // A leading zero is the whole integer part: in "01" the value ends at offset 1, and the 1 is
    // reported as trailing.
    if (pos < text.size() && text[pos] == '0') {
        ++pos;
    } else {
        pos = skip_digits(text, pos);
    }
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
    // The text may be invalid here, so closers are not matched with their openers, and one with
    // nothing open is ignored, which keeps the unsigned depth from wrapping. For level 3,
    // `[{"a":[` gives offset 6; a level that is not reached gives text.size().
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

    explicit StrictTreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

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
        // Creates the member as null and remembers its place; the event that follows, a scalar or
        // an opening bracket, fills it through place().
        member_ = &object[k];
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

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
    // Stores a value where the parse stands: as the root, at the end of the open array, or in the
    // member key() named last. The returned address is what open() pushes for a container.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& items = top.get_ref<Json::array_t&>();
            // Growing the array may move its items, but no pointer on the stack leads to one of
            // them: the array is on top, and a child's pointer is popped before its parent
            // receives another value.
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
        // Tested before the container is added: with a limit of 2, the third bracket of `[[[`
        // finds two open and stops the parse. bracket_opening_level() finds the same bracket for
        // level 3.
        if (stack_.size() >= max_depth_) {
            depth_exceeded_ = true;
            return false;
        }
        stack_.push_back(place(Json(kind)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        if (stack_.empty()) complete_ = true;
        return true;
    }

    std::size_t max_depth_;
    Json root_;
    std::vector<Json*> stack_;  // open containers; children only go into the innermost one
    Json* member_ = nullptr;
    std::string error_;
    std::string syntax_error_;
    bool depth_exceeded_ = false;
    bool complete_ = false;
};

}  // namespace

bool json_nests_deeper_than(std::string_view text, std::size_t max_depth) {
    // A text is too deep when some bracket opens level max_depth + 1. With a limit of 2, `[[]]`
    // does not reach level 3, so the scan returns its size, 4, and the answer is false.
    return bracket_opening_level(text, max_depth + 1) < text.size();
}

std::optional<Json> parse_json_lenient(std::string_view text, std::size_t max_depth) {
    if (json_nests_deeper_than(text, max_depth)) return std::nullopt;
    try {
        // Syntax errors come back as a discarded value; the catch remains for other exceptions,
        // such as a failed allocation. Repeated keys are accepted here, and the last value wins.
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
        if (const auto bad = first_invalid_utf8(text); bad != std::string_view::npos) {
            return fail(at("invalid UTF-8", text, bad));
        }
        StrictTreeBuilder builder(max_depth);
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return builder.take();
        if (!builder.error().empty()) return fail(builder.error());
        if (builder.depth_exceeded()) {
            // The event that stopped the parse carries no offset, so a second scan finds the
            // bracket.
            return fail(
                at("recursion limit exceeded", text, bracket_opening_level(text, max_depth + 1)));
        }
        // Text after a finished value also leaves a parser message behind, so this test must come
        // before that message is used. In `[1] x` the value ends at 3, the space is skipped to 4,
        // and the error names column 5.
        if (builder.value_complete()) {
            return fail(at("trailing characters", text, skip_space(text, first_value_end(text))));
        }
        if (!builder.syntax_error().empty()) return fail(builder.syntax_error());
        return fail("invalid JSON");
    } catch (const std::exception& e) {
        return fail(fmt::format("invalid JSON: {}", e.what()));
    }
}

}  // namespace base
