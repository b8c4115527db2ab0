#include "base/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json_detail.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Text that escape_string would copy unchanged between its quotes: no byte at or above 0x80,
// none below 0x20, no quote and no backslash. Sixteen bytes at a time where SSE2 is there (as on
// every x86-64), else eight.
bool is_plain_ascii(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // As signed bytes, those at or above 0x80 are negative: one comparison finds them with the
    // control characters.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (_mm_movemask_epi8(bad) != 0) return false;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Whether some byte of `v` is below `n` (n at most 0x80, every byte of v below 0x80).
    const auto has_less = [](std::uint64_t v, std::uint64_t n) { return ((v - kOnes * n) & ~v & kHigh) != 0; };
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, 8);
        if ((w & kHigh) != 0 || has_less(w, 0x20) || has_less(w ^ (kOnes * '"'), 1) || has_less(w ^ (kOnes * '\\'), 1)) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') return false;
    }
    return true;
}

// Bytes copied as they are go out in runs: one append per run of plain text or valid UTF-8.
void escape_string(std::string& out, std::string_view s) {
    if (is_plain_ascii(s)) {
        out.reserve(out.size() + s.size() + 2);
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet appended
    std::size_t pos = 0;
    const auto flush = [&] { out.append(s.data() + run, pos - run); };
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++pos;
            continue;
        }
        if (c >= 0x80) {
            const Utf8Step step = utf8_step(s, pos);
            if (!step.valid) {
                flush();
                out += kReplacement;
                run = pos + step.length;
            }
            pos += step.length;
            continue;
        }
        flush();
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
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
        ++pos;
        run = pos;
    }
    flush();
    out.push_back('"');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Streaming writer: the stored (pretty) or compact layout, decided one value at a time. Trees are
// written through it too.

namespace {

// A comma, a line break and the indentation of the deepest level that fits; shorter ones are
// its prefixes (without the comma: from the second byte).
constexpr std::size_t kBreakLevels = 32;
constexpr auto kBreak = [] {
    std::array<char, 2 + kBreakLevels * 2> text{};
    text.fill(' ');
    text[0] = ',';
    text[1] = '\n';
    return text;
}();

}  // namespace

// The text's buffer grows without being cleared first: every byte below written_ is written
// before it is read, and take() cuts the rest. Clearing tens of megabytes only to overwrite them
// costs as much as writing them.
namespace {
// Keeps the first `kept` bytes, makes room for `size` in all.
void grow_uncleared(std::string& out, std::size_t kept, std::size_t size) {
    out.resize(kept);
    out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}
}  // namespace

JsonStreamWriter::JsonStreamWriter(std::size_t expected_size, Layout layout) : compact_(layout == Layout::Compact) {
    grow_uncleared(out_, 0, expected_size);
}

JsonStreamWriter::JsonStreamWriter(std::size_t buffer_size, Layout layout, Sink sink)
    : compact_(layout == Layout::Compact), sink_(std::move(sink)) {
    grow_uncleared(out_, 0, std::max(buffer_size, std::size_t{256}));
}

void JsonStreamWriter::flush() {
    if (!sink_ || written_ == 0) return;
    sink_(std::string_view(out_.data(), written_));
    written_ = 0;
}

std::string JsonStreamWriter::take() {
    out_.resize(written_);
    written_ = 0;
    level_ = 0;
    first_ = true;
    after_key_ = false;
    return std::move(out_);
}

// Out of line, so that the check in room() is small enough to be inlined everywhere.
[[gnu::noinline]] void JsonStreamWriter::grow(std::size_t bytes) {
    if (sink_) {
        // The same buffer again for the next piece; larger only for a value that does not fit.
        flush();
        if (out_.size() >= bytes) return;
    }
    // Small first: a text of a few hundred bytes takes no page (an allocation that large also
    // makes the allocator sort every small block freed since).
    grow_uncleared(out_, written_, std::max({out_.size() * 2, written_ + bytes, std::size_t{256}}));
}

inline char* JsonStreamWriter::room(std::size_t bytes) {
    if (out_.size() - written_ < bytes) [[unlikely]] {
        grow(bytes);
    }
    return out_.data() + written_;
}

inline void JsonStreamWriter::put(std::string_view bytes) {
    const std::size_t n = bytes.size();
    char* to = room(n);
    const char* from = bytes.data();
    // Most pieces are a few bytes: two fixed-size copies that may overlap beat a call to memcpy.
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
    written_ += n;
}

inline void JsonStreamWriter::put(char byte) {
    *room(1) = byte;
    ++written_;
}

inline void JsonStreamWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (level_ == 0) return;
    const bool comma = !first_;
    first_ = false;
    if (comma) put(',');
    newline();
}

void JsonStreamWriter::open(char bracket) {
    before_value();
    put(bracket);
    ++level_;
    first_ = true;
}

void JsonStreamWriter::close(char bracket) {
    --level_;
    if (!first_) newline();
    put(bracket);
    first_ = false;
}

inline void JsonStreamWriter::newline() {
    if (compact_) return;
    if (level_ <= kBreakLevels) {
        put(std::string_view(kBreak.data() + 1, 1 + level_ * 2));
        return;
    }
    put('\n');
    for (std::size_t i = 0; i < level_; ++i) put("  ");
}

void JsonStreamWriter::begin_object() { open('{'); }
void JsonStreamWriter::end_object() { close('}'); }
void JsonStreamWriter::begin_array() { open('['); }
void JsonStreamWriter::end_array() { close(']'); }

void JsonStreamWriter::key(std::string_view name) {
    const std::string_view colon = compact_ ? std::string_view(":") : std::string_view(": ");
    if (!is_plain_ascii(name)) {
        string(name);
        put(colon);
        after_key_ = true;
        return;
    }
    before_value();
    // One reservation for the quoted name and what follows it.
    char* to = room(name.size() + 2 + colon.size());
    to[0] = '"';
    if (!name.empty()) std::memcpy(to + 1, name.data(), name.size());
    to[name.size() + 1] = '"';
    std::memcpy(to + name.size() + 2, colon.data(), colon.size());
    written_ += name.size() + 2 + colon.size();
    after_key_ = true;
}

void JsonStreamWriter::string(std::string_view text) {
    before_value();
    if (is_plain_ascii(text)) {
        // One reservation for the quotes and the text.
        char* to = room(text.size() + 2);
        to[0] = '"';
        if (!text.empty()) std::memcpy(to + 1, text.data(), text.size());
        to[text.size() + 1] = '"';
        written_ += text.size() + 2;
        return;
    }
    scratch_.clear();
    escape_string(scratch_, text);
    put(scratch_);
}

namespace {

// Room write_short_number may use: "-0.0000" and 17 digits, with room to spare.
constexpr std::size_t kShortNumberRoom = kJsonNumberRoom;

// The two shortcuts of the number writing, in place at `to`; the end of the text, or nullptr when
// the value needs the general formatting (or is not finite).
char* write_short_number(char* to, double value) {
    // Whole numbers below 2^53 are the commonest coordinates; their shortest round-trip digits
    // are the integer's own, so they skip the general formatting. The sign of -0.0 is kept.
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (std::abs(value) < kExactIntegers && value == std::trunc(value)) {
        char* end = to;
        if (std::signbit(value)) *end++ = '-';
        end = std::to_chars(end, to + kShortNumberRoom, static_cast<std::int64_t>(std::abs(value))).ptr;
        *end++ = '.';
        *end++ = '0';
        return end;
    }
    // A fraction between 1e-5 and 1e15 is written without an exponent: the shortest digits that
    // read back the same, which is what the shortest fixed form gives.
    if (const double magnitude = std::abs(value); magnitude >= 1e-5 && magnitude < 1e15) {
        return std::to_chars(to, to + kShortNumberRoom, value, std::chars_format::fixed).ptr;
    }
    return nullptr;
}

}  // namespace

void JsonStreamWriter::number(double value) {
    before_value();
    char* const start = room(kShortNumberRoom);
    if (char* const end = write_short_number(start, value)) {
        written_ += static_cast<std::size_t>(end - start);
        return;
    }
    if (!std::isfinite(value)) {
        put("null");
        return;
    }
    scratch_.clear();
    append_finite_double(scratch_, value);
    put(scratch_);
}

// Integers are formatted in place, as append_integer formats them.
void JsonStreamWriter::number(std::int64_t value) {
    before_value();
    constexpr std::size_t kLongest = 20;  // "-9223372036854775808"
    char* const start = room(kLongest);
    written_ += static_cast<std::size_t>(std::to_chars(start, start + kLongest, value).ptr - start);
}

void JsonStreamWriter::number(std::uint64_t value) {
    before_value();
    constexpr std::size_t kLongest = 20;  // "18446744073709551615"
    char* const start = room(kLongest);
    written_ += static_cast<std::size_t>(std::to_chars(start, start + kLongest, value).ptr - start);
}

void JsonStreamWriter::boolean(bool value) {
    before_value();
    put(value ? "true" : "false");
}

void JsonStreamWriter::null() {
    before_value();
    put("null");
}

namespace {

// A tree goes out through the stream writer: one layout, written into a buffer sized ahead.
template <class J>
void write_value(JsonStreamWriter& out, const J& v) {
    using value_t = nlohmann::detail::value_t;
    switch (v.type()) {
        case value_t::null:
        case value_t::discarded:
            out.null();
            break;
        case value_t::boolean:
            out.boolean(v.template get<bool>());
            break;
        case value_t::number_integer:
            out.number(static_cast<std::int64_t>(v.template get<typename J::number_integer_t>()));
            break;
        case value_t::number_unsigned:
            out.number(static_cast<std::uint64_t>(v.template get<typename J::number_unsigned_t>()));
            break;
        case value_t::number_float:
            out.number(v.template get<double>());
            break;
        case value_t::string:
            out.string(v.template get_ref<const typename J::string_t&>());
            break;
        case value_t::binary:
            // Never stored by us; bytes go out as an array of numbers.
            out.begin_array();
            for (const auto b : v.template get_ref<const typename J::binary_t&>()) {
                out.number(static_cast<std::uint64_t>(b));
            }
            out.end_array();
            break;
        case value_t::array:
            out.begin_array();
            for (const auto& item : v.template get_ref<const typename J::array_t&>()) write_value(out, item);
            out.end_array();
            break;
        case value_t::object:
            out.begin_object();
            for (const auto& [key, member] : v.template get_ref<const typename J::object_t&>()) {
                out.key(key);
                write_value(out, member);
            }
            out.end_object();
            break;
    }
}

// The buffer starts at a page or more; a short text is copied into a string of its own size
// so that kept texts do not each hold a page.
template <class J>
std::string write_json(const J& value, JsonStreamWriter::Layout layout, std::size_t expected_size = 0) {
    JsonStreamWriter writer(expected_size, layout);
    write_value(writer, value);
    std::string text = writer.take();
    if (text.capacity() > 2 * text.size() + 64) text.shrink_to_fit();
    return text;
}

constexpr auto kPretty = JsonStreamWriter::Layout::Pretty;
constexpr auto kCompact = JsonStreamWriter::Layout::Compact;

}  // namespace

std::string to_pretty_json(const Json& value) { return write_json(value, kPretty); }
std::string to_pretty_json(const OrderedJson& value) { return write_json(value, kPretty); }
std::string to_compact_json(const Json& value, std::size_t expected_size) {
    return write_json(value, kCompact, expected_size);
}
std::string to_compact_json(const OrderedJson& value, std::size_t expected_size) {
    return write_json(value, kCompact, expected_size);
}

void append_json_string(std::string& out, std::string_view text) { escape_string(out, text); }

bool json_text_is_plain(std::string_view text) { return is_plain_ascii(text); }

char* write_json_number(char* to, double value) {
    if (char* const end = write_short_number(to, value)) return end;
    if (!std::isfinite(value)) return std::copy_n("null", 4, to);
    std::string general;
    append_finite_double(general, value);
    return std::copy(general.begin(), general.end(), to);
}

void append_json_number(std::string& out, double value) {
    std::array<char, kShortNumberRoom> buffer{};
    if (const char* const end = write_short_number(buffer.data(), value)) {
        out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        return;
    }
    if (std::isfinite(value)) {
        append_finite_double(out, value);
    } else {
        out += "null";
    }
}

}  // namespace base
