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
using json_detail::kHex;
using json_detail::kReplacement;
using json_detail::utf8_step;
using json_detail::Utf8Step;

template <class Int>
void append_integer(std::string& out, Int value) {
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), res.ptr);
}

// ---------------------------------------------------------------------------------------------
// Writer

void append_json_string(std::string& out, std::string_view s) {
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

class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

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
    void separator(bool& first, std::size_t level) {
        if (!first) out_.push_back(',');
        first = false;
        newline(level);
    }

    void close(char bracket, bool empty, std::size_t level) {
        if (!empty) newline(level);
        out_.push_back(bracket);
    }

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Streaming writer: the pretty layout of Writer, decided one value at a time.

void JsonStreamWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (level_ == 0) return;
    if (!first_) out_.push_back(',');
    first_ = false;
    newline();
}

void JsonStreamWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    ++level_;
    first_ = true;
}

void JsonStreamWriter::close(char bracket) {
    --level_;
    if (!first_) newline();
    out_.push_back(bracket);
    first_ = false;
}

void JsonStreamWriter::newline() {
    out_.push_back('\n');
    out_.append(level_ * 2, ' ');
}

void JsonStreamWriter::begin_object() { open('{'); }
void JsonStreamWriter::end_object() { close('}'); }
void JsonStreamWriter::begin_array() { open('['); }
void JsonStreamWriter::end_array() { close(']'); }

void JsonStreamWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void JsonStreamWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonStreamWriter::number(double value) {
    before_value();
    if (std::isfinite(value)) {
        append_finite_double(out_, value);
    } else {
        out_ += "null";
    }
}

void JsonStreamWriter::number(std::int64_t value) {
    before_value();
    append_integer(out_, value);
}

void JsonStreamWriter::number(std::uint64_t value) {
    before_value();
    append_integer(out_, value);
}

void JsonStreamWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonStreamWriter::null() {
    before_value();
    out_ += "null";
}

std::string to_pretty_json(const Json& value) { return write_json(value, true); }
std::string to_pretty_json(const OrderedJson& value) { return write_json(value, true); }
std::string to_compact_json(const Json& value) { return write_json(value, false); }
std::string to_compact_json(const OrderedJson& value) { return write_json(value, false); }

}  // namespace base
