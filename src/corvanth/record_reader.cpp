// The record reader runs on the JSON parser's event interface, so a record is checked as the
// text goes by: a wrong kind or a repeated key ends the read at once, unlisted values are
// skipped without being built, and failures name the line and column where they were met.
#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "corvanth/json_value_reader.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth/record_schema.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

using record_schema::FieldSpec;
using record_schema::Kind;
using record_schema::RecordSchema;

// Walks the text for the parser and leaves the position of the last byte it took in `cursor`,
// which is where the reader places its own failures.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        // The parser copies the iterator, but the copies share one cursor; it ends up just past
        // the last byte taken, so its offset equals the number of bytes read.
        ++at_;
        *cursor_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** cursor_;
};

// One value without children, as the parser delivered it; only the member that type names is
// meaningful. text points at the parser's own string, so a Scalar must not outlive the event.
struct Scalar {
    enum class Type : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, String };
    Type type = Type::Null;
    bool boolean = false;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0.0;
    std::string* text = nullptr;

    base::Json to_json() const {
        switch (type) {
            case Type::Null: return base::Json(nullptr);
            case Type::Boolean: return base::Json(boolean);
            case Type::Signed: return base::Json(signed_value);
            case Type::Unsigned: return base::Json(unsigned_value);
            case Type::Float: return base::Json(float_value);
            // Moves the characters out of the parser's string although the method is const, so a
            // String may be converted only once and its text is gone afterwards.
            case Type::String: return base::Json(std::move(*text));
        }
        return base::Json(nullptr);
    }
};

// Supplies the words after "expected" in error texts. nested is read only for Kind::Record, so the
// other kinds may pass nullptr.
std::string_view expectation_of(Kind kind, const RecordSchema* nested) {
    switch (kind) {
        case Kind::Number: return "f64";
        case Kind::Count32: return "u32";
        case Kind::Count64: return "u64";
        case Kind::Flag: return "a boolean";
        case Kind::Text: return "a string";
        case Kind::TextList:
        case Kind::RecordList: return "a sequence";
        case Kind::Value: return "any valid JSON value";
        case Kind::Record: return nested->expectation;
    }
    return "a value";
}

// Receives the parser's events and writes each value straight into the record or JSON value it
// belongs to. frames_ holds the open containers; next_target finds where a coming value goes,
// store or open checks its kind, and place yields the storage. An event that returns false stops
// the parser, and run turns error_ into the result. One reader handles one text, because the
// stacks, the depth and error_ are not reset.
class RecordReader {
public:
    using number_integer_t = base::Json::number_integer_t;
    using number_unsigned_t = base::Json::number_unsigned_t;
    using number_float_t = base::Json::number_float_t;
    using string_t = base::Json::string_t;
    using binary_t = base::Json::binary_t;

    // What the document's top value is read as.
    struct Root {
        Kind kind;
        const RecordSchema* schema;  // Record
        void* target;
    };

    RecordReader(std::string_view text, Root root, std::size_t max_depth)
        : text_(text), root_(root), max_depth_(max_depth), cursor_(text.data()) {}

    base::Status run() {
        // The parser would pass over a byte-order mark; a JSON document has none.
        if (text_.starts_with("\xEF\xBB\xBF")) return base::fail("expected value at line 1 column 1");
        const CountingIterator first(text_.data(), &cursor_);
        const CountingIterator last(text_.data() + text_.size(), &cursor_);
        try {
            // The parser is strict by default, so text after the top value is an error as well. On
            // failure the target may be partly filled; read_record and read_json_value then drop
            // it.
            if (base::Json::sax_parse(first, last, this)) return {};
        } catch (const std::exception& e) {
            return base::fail(fmt::format("invalid JSON: {}", e.what()));
        }
        if (!error_.empty()) return base::fail(std::move(error_));
        return base::fail("invalid JSON");
    }

    // Parser events.
    bool null() { return scalar({}); }
    bool boolean(bool value) { return scalar({.type = Scalar::Type::Boolean, .boolean = value}); }
    // Integers written with a minus sign arrive here, the others at number_unsigned, so a Signed
    // scalar is always below zero.
    bool number_integer(number_integer_t value) {
        // The lexer's only signed zero is "-0", a float of negative zero as JSON readers take it.
        if (value == 0) return scalar({.type = Scalar::Type::Float, .float_value = -0.0});
        return scalar({.type = Scalar::Type::Signed, .signed_value = value});
    }
    bool number_unsigned(number_unsigned_t value) {
        return scalar({.type = Scalar::Type::Unsigned, .unsigned_value = value});
    }
    // An integer beyond 64 bits also comes this way, so 18446744073709551616 fits a Number field
    // but not a Count64 one.
    bool number_float(number_float_t value, const string_t& /*text*/) {
        return scalar({.type = Scalar::Type::Float, .float_value = value});
    }
    bool string(string_t& value) { return scalar({.type = Scalar::Type::String, .text = &value}); }
    bool binary(binary_t& /*value*/) { return fail_here("binary values are not JSON"); }
    bool start_object(std::size_t /*elements*/) { return open(true); }
    bool start_array(std::size_t /*elements*/) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name);
    // Called for errors the parser finds itself. When an event returned false the parser stops
    // without calling it, so the text set by fail_here stays.
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        std::string_view what = ex.what();
        if (const auto cut = what.find("] "); !what.empty() && what.front() == '[' && cut != std::string_view::npos) {
            what.remove_prefix(cut + 2);
        }
        error_ = std::string(what);
        return false;
    }

private:
    // One open container. Which members matter depends on type: a Record uses the schema, the
    // target and either index (array form) or pending, skip_next and seen (object form); a Value
    // frame stands for a whole free value, however deeply nested, whose open containers are in
    // value_stack_.
    struct Frame {
        enum class Type : std::uint8_t { Record, TextList, RecordList, Value, Skip };
        Type type;
        bool array_form = false;
        bool skip_next = false;  // Record: the coming value belongs to an unlisted key
        const RecordSchema* schema = nullptr;
        void* target = nullptr;
        const FieldSpec* pending = nullptr;  // Record: the listed key whose value comes next
        std::size_t index = 0;               // array-form position; Skip: open containers
        // Bit i stands for fields[i], so a schema can have at most 64 fields; a shift by 64 would
        // be undefined.
        std::uint64_t seen = 0;              // Record: keys met, by table position
    };

    // Where the next value goes.
    struct Target {
        bool skip = false;
        Kind kind = Kind::Value;
        bool required = true;
        const RecordSchema* nested = nullptr;
        // Points into frames_, so it is valid only until the next push or pop.
        Frame* owner = nullptr;  // nullptr: the document's root
        const FieldSpec* field = nullptr;
    };

    std::string at_cursor() const {
        const std::size_t offset = static_cast<std::size_t>(cursor_ - text_.data());
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return fmt::format(" at line {} column {}", line, offset - line_start);
    }

    bool fail_here(std::string what) {
        error_ = what + at_cursor();
        return false;
    }

    bool mismatch(std::string_view found, const Target& target) {
        return fail_here(fmt::format("invalid type: {}, expected {}", found, expectation_of(target.kind, target.nested)));
    }

    // Finds kind, schema and owner for the coming value from the innermost frame, or from root_
    // when none is open. It uses up state on the way (index moves on, pending and skip_next are
    // cleared), so it must run exactly once per value.
    bool next_target(Target& target) {
        if (frames_.empty()) {
            target.kind = root_.kind;
            target.nested = root_.schema;
            return true;
        }
        Frame& top = frames_.back();
        target.owner = &top;
        switch (top.type) {
            case Frame::Type::Record: {
                const FieldSpec* field = nullptr;
                if (top.array_form) {
                    // Array form matches values to fields by table order; with three fields, a
                    // fourth value fails here.
                    if (top.index >= top.schema->fields.size()) return fail_here("trailing characters");
                    field = &top.schema->fields[top.index++];
                } else {
                    if (top.skip_next) {
                        top.skip_next = false;
                        target.skip = true;
                        return true;
                    }
                    field = top.pending;
                    top.pending = nullptr;
                }
                target.kind = field->kind;
                target.required = field->required;
                target.nested = field->nested;
                target.field = field;
                return true;
            }
            case Frame::Type::TextList:
                target.kind = Kind::Text;
                return true;
            case Frame::Type::RecordList:
                target.kind = Kind::Record;
                target.nested = top.schema;
                return true;
            case Frame::Type::Value:
            case Frame::Type::Skip:
                break;
        }
        return fail_here("unexpected value");
    }

    // Storage for the target's value; called only once the value is accepted.
    void* place(const Target& target) {
        if (target.owner == nullptr) return root_.target;
        switch (target.owner->type) {
            case Frame::Type::Record: return target.field->emplace(target.owner->target);
            // This adds a list element, so calling place twice for one value, or for a rejected
            // one, would leave an extra entry.
            case Frame::Type::TextList: return &static_cast<TextList*>(target.owner->target)->emplace_back();
            case Frame::Type::RecordList: return target.owner->schema->list_append(target.owner->target);
            case Frame::Type::Value:
            case Frame::Type::Skip: break;
        }
        return nullptr;
    }

    bool scalar(Scalar value) {
        if (!frames_.empty()) {
            if (frames_.back().type == Frame::Type::Skip) return true;
            if (frames_.back().type == Frame::Type::Value) {
                value_place(value.to_json());
                return true;
            }
        }
        Target target;
        if (!next_target(target)) return false;
        if (target.skip) return true;
        return store(target, value);
    }

    bool store(const Target& target, Scalar& value) {
        using Type = Scalar::Type;
        // null leaves an optional field as it was. In object form the key is already marked in
        // seen, so repeating it is still a duplicate.
        if (value.type == Type::Null && !target.required) return true;  // absent
        switch (target.kind) {
            case Kind::Number:
                // Doubles hold integers exactly up to 2^53; beyond that the cast may round, so
                // 9007199254740993 is stored as 9007199254740992.
                if (value.type == Type::Signed) {
                    *static_cast<double*>(place(target)) = static_cast<double>(value.signed_value);
                } else if (value.type == Type::Unsigned) {
                    *static_cast<double*>(place(target)) = static_cast<double>(value.unsigned_value);
                } else if (value.type == Type::Float) {
                    *static_cast<double*>(place(target)) = value.float_value;
                } else {
                    break;
                }
                return true;
            case Kind::Count32:
            case Kind::Count64: {
                const std::uint64_t max = target.kind == Kind::Count32 ? std::numeric_limits<std::uint32_t>::max()
                                                                       : std::numeric_limits<std::uint64_t>::max();
                const bool too_large = value.type == Type::Unsigned && value.unsigned_value > max;
                // An integer out of range gets its own wording: -1, or 4294967296 for Count32, is
                // an invalid value. 1.0 and -0 are floats by now and fall through to the type
                // mismatch.
                if (value.type == Type::Signed || too_large) {
                    return fail_here(fmt::format("invalid value: {}, expected {}",
                                                 base::describe_json_value(value.to_json()),
                                                 expectation_of(target.kind, nullptr)));
                }
                if (value.type != Type::Unsigned) break;
                if (target.kind == Kind::Count32) {
                    *static_cast<std::uint32_t*>(place(target)) = static_cast<std::uint32_t>(value.unsigned_value);
                } else {
                    *static_cast<std::uint64_t*>(place(target)) = value.unsigned_value;
                }
                return true;
            }
            case Kind::Flag:
                if (value.type != Type::Boolean) break;
                *static_cast<bool*>(place(target)) = value.boolean;
                return true;
            case Kind::Text:
                if (value.type != Type::String) break;
                *static_cast<std::string*>(place(target)) = std::move(*value.text);
                return true;
            case Kind::Value:
                *static_cast<base::Json*>(place(target)) = value.to_json();
                return true;
            case Kind::TextList:
            case Kind::RecordList:
            case Kind::Record:
                break;
        }
        return mismatch(base::describe_json_value(value.to_json()), target);
    }

    // Handles both { and [. Nested parts of skipped and free values are dealt with first, since
    // they need no new target; otherwise the target's kind decides which frame is pushed.
    bool open(bool object) {
        if (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.type == Frame::Type::Skip) {
                ++top.index;
                return true;
            }
            if (top.type == Frame::Type::Value) {
                if (!deeper()) return false;
                value_stack_.push_back(value_place(object ? base::Json::object() : base::Json::array()));
                return true;
            }
        }
        Target target;
        if (!next_target(target)) return false;
        if (target.skip) {
            // index counts open containers: for [{}] it goes 1, 2, 1, 0, and at 0 the frame is
            // popped. Skipped containers do not count towards depth_, and close leaves it alone
            // for them.
            frames_.push_back({.type = Frame::Type::Skip, .index = 1});
            return true;
        }
        if (target.kind == Kind::Value) {
            if (!deeper()) return false;
            auto* value = static_cast<base::Json*>(place(target));
            *value = object ? base::Json::object() : base::Json::array();
            frames_.push_back({.type = Frame::Type::Value});
            // The stack starts with the root of this free value; it is empty again once that root
            // closes, which is how close knows to pop the frame.
            value_stack_.assign(1, value);
            return true;
        }
        Frame frame{.type = Frame::Type::Record};
        if (target.kind == Kind::Record) {
            frame.array_form = !object;
            frame.schema = target.nested;
        } else if (!object && target.kind == Kind::TextList) {
            frame.type = Frame::Type::TextList;
        } else if (!object && target.kind == Kind::RecordList) {
            frame.type = Frame::Type::RecordList;
            frame.schema = target.nested;
        } else {
            return mismatch(object ? "map" : "sequence", target);
        }
        if (!deeper()) return false;
        // Storage is taken before the push, because target.owner points into frames_ and a
        // reallocation would leave it dangling.
        frame.target = place(target);
        frames_.push_back(frame);
        return true;
    }

    bool deeper() {
        // With max_depth_ 2, the text [[[ fails at the third bracket.
        if (depth_ >= max_depth_) return fail_here("recursion limit exceeded");
        ++depth_;
        return true;
    }

    // Undoes what open did for the innermost container, and for a record checks that it is
    // complete. The depth_ decrement must match deeper(): once for each record, list and free
    // container, none for skipped ones.
    bool close() {
        Frame& top = frames_.back();
        switch (top.type) {
            case Frame::Type::Skip:
                if (--top.index == 0) frames_.pop_back();
                return true;
            case Frame::Type::Value:
                --depth_;
                value_stack_.pop_back();
                if (value_stack_.empty()) frames_.pop_back();
                return true;
            case Frame::Type::Record:
                if (top.array_form) {
                    // index is the number of values met: with min_array_length 2, an array of one
                    // value ends in "invalid length 1". Fields past the minimum may be left out.
                    if (top.index < top.schema->min_array_length) {
                        return fail_here(fmt::format("invalid length {}, expected {}", top.index,
                                                     top.schema->array_expectation));
                    }
                } else {
                    const auto& fields = top.schema->fields;
                    for (std::size_t i = 0; i < fields.size(); ++i) {
                        if (fields[i].required && (top.seen & (std::uint64_t{1} << i)) == 0) {
                            return fail_here(fmt::format("missing field `{}`", fields[i].key));
                        }
                    }
                }
                break;
            case Frame::Type::TextList:
            case Frame::Type::RecordList:
                break;
        }
        --depth_;
        frames_.pop_back();
        return true;
    }

    // Stores a value in the innermost open container and returns its address, which open pushes
    // when the value is a container itself. An array may move its elements as it grows, but by
    // then its earlier children are closed, so the pointers left in value_stack_ stay valid.
    base::Json* value_place(base::Json&& value) {
        base::Json& container = *value_stack_.back();
        if (container.is_array()) {
            auto& items = container.get_ref<base::Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *value_member_ = std::move(value);
        return value_member_;
    }

    std::string_view text_;
    Root root_;
    std::size_t max_depth_;
    const char* cursor_;
    std::size_t depth_ = 0;
    std::vector<Frame> frames_;
    std::vector<base::Json*> value_stack_;  // open containers of the free value being built
    base::Json* value_member_ = nullptr;
    std::string error_;
};

// Runs before the value's own event and only notes where that value goes: value_member_ for a free
// object, pending or skip_next for a record.
bool RecordReader::key(string_t& name) {
    Frame& top = frames_.back();
    switch (top.type) {
        case Frame::Type::Skip:
            return true;
        case Frame::Type::Value:
            // A repeated key keeps its last value.
            value_member_ = &(*value_stack_.back())[name];
            return true;
        case Frame::Type::Record: {
            const auto& fields = top.schema->fields;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != name) continue;
                const std::uint64_t bit = std::uint64_t{1} << i;
                if ((top.seen & bit) != 0) return fail_here(fmt::format("duplicate field `{}`", name));
                top.seen |= bit;
                top.pending = &fields[i];
                return true;
            }
            top.skip_next = true;
            return true;
        }
        case Frame::Type::TextList:
        case Frame::Type::RecordList:
            break;
    }
    return fail_here("unexpected key");
}

}  // namespace

// Starts from a value-initialised record and fills it while the text is parsed, so optional fields
// absent from the text keep their defaults.
template <class Record>
base::Result<Record> read_record(std::string_view json_text) {
    Record record{};
    RecordReader reader(json_text, {Kind::Record, &record_schema::schema_of<Record>(), &record}, kRecordMaxDepth);
    if (auto read = reader.run(); !read) return base::fail(std::move(read.error()));
    return record;
}

// The template body lives in this source file, so a record type read from another one needs an
// instantiation here or linking fails.
template base::Result<LiveLocation> read_record<LiveLocation>(std::string_view);
template base::Result<LiveNutrients> read_record<LiveNutrients>(std::string_view);
template base::Result<LiveDinosaur> read_record<LiveDinosaur>(std::string_view);
template base::Result<LiveDinoPayload> read_record<LiveDinoPayload>(std::string_view);
template base::Result<StorageSlot> read_record<StorageSlot>(std::string_view);
template base::Result<StoragePayload> read_record<StoragePayload>(std::string_view);

// Runs the same reader with a free value as the root, so a bare scalar such as 5 is accepted, and
// repeated keys inside objects are not an error.
base::Result<base::Json> read_json_value(std::string_view text, std::size_t max_depth) {
    base::Json value;
    RecordReader reader(text, {Kind::Value, nullptr, &value}, max_depth);
    if (auto read = reader.run(); !read) return base::fail(std::move(read.error()));
    return value;
}

}  // namespace thevorn_overlay_lib::corvanth
