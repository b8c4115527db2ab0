#pragma once
// One table per platform record, shared by its reader and its writer so the key order, the
// kinds and the presence rules are stated once. Internal to the records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "corvanth/platform_records.hpp"

namespace thevorn_overlay_lib::corvanth::record_schema {

enum class Kind : std::uint8_t {
    Number,      // double
    Count32,     // std::uint32_t
    Count64,     // std::uint64_t
    Flag,        // bool
    Text,        // std::string
    TextList,    // TextList
    Value,       // base::Json
    Record,      // a nested record
    RecordList,  // std::vector of a record
};

struct RecordSchema;

struct FieldSpec {
    std::string_view key;
    Kind kind;
    bool required;
    // May be left off the end of the array form.
    bool may_trail;
    // Record and RecordList: the (element) record.
    const RecordSchema* nested;
    // Storage for a value about to be read (an optional is engaged).
    void* (*emplace)(void* record);
    // The held value, or nullptr when absent.
    const void* (*get)(const void* record);
};

struct RecordSchema {
    std::string_view expectation;        // "struct LiveDinosaur"
    std::string_view array_expectation;  // "struct LiveDinosaur with 33 elements"
    std::span<const FieldSpec> fields;
    std::size_t min_array_length;
    // A std::vector of this record: append a default element, size, element.
    void* (*list_append)(void* list);
    std::size_t (*list_size)(const void* list);
    const void* (*list_at)(const void* list, std::size_t index);
};

template <class Record>
const RecordSchema& schema_of();
template <>
const RecordSchema& schema_of<LiveLocation>();
template <>
const RecordSchema& schema_of<LiveNutrients>();
template <>
const RecordSchema& schema_of<LiveDinosaur>();
template <>
const RecordSchema& schema_of<LiveDinoPayload>();
template <>
const RecordSchema& schema_of<StorageSlot>();
template <>
const RecordSchema& schema_of<StoragePayload>();

// Member pointer traits and the table helpers.
template <class T>
struct Member;
template <class R, class M>
struct Member<M R::*> {
    using record = R;
    using type = M;
};

template <class T>
struct Unwrap {
    using type = T;
    static constexpr bool optional = false;
};
template <class T>
struct Unwrap<std::optional<T>> {
    using type = T;
    static constexpr bool optional = true;
};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {
    using element = T;
};

template <class T>
constexpr Kind kind_for() {
    if constexpr (std::is_same_v<T, double>) return Kind::Number;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return Kind::Count32;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return Kind::Count64;
    else if constexpr (std::is_same_v<T, bool>) return Kind::Flag;
    else if constexpr (std::is_same_v<T, std::string>) return Kind::Text;
    else if constexpr (std::is_same_v<T, TextList>) return Kind::TextList;
    else if constexpr (std::is_same_v<T, base::Json>) return Kind::Value;
    else if constexpr (IsList<T>::value) return Kind::RecordList;
    else return Kind::Record;
}

template <auto M>
void* emplace_member(void* record) {
    using Info = Member<decltype(M)>;
    auto& member = static_cast<typename Info::record*>(record)->*M;
    if constexpr (Unwrap<typename Info::type>::optional) {
        return &member.emplace();
    } else {
        return &member;
    }
}

template <auto M>
const void* get_member(const void* record) {
    using Info = Member<decltype(M)>;
    const auto& member = static_cast<const typename Info::record*>(record)->*M;
    if constexpr (Unwrap<typename Info::type>::optional) {
        return member ? &*member : nullptr;
    } else {
        return &member;
    }
}

template <auto M>
FieldSpec field(std::string_view key, bool may_trail = false) {
    using Info = Member<decltype(M)>;
    using Value = typename Unwrap<typename Info::type>::type;
    constexpr Kind kind = kind_for<Value>();
    const RecordSchema* nested = nullptr;
    if constexpr (kind == Kind::Record) {
        nested = &schema_of<Value>();
    } else if constexpr (kind == Kind::RecordList) {
        nested = &schema_of<typename IsList<Value>::element>();
    }
    return FieldSpec{key, kind, !Unwrap<typename Info::type>::optional, may_trail, nested, &emplace_member<M>,
                     &get_member<M>};
}

template <class Record>
void* list_append(void* list) {
    return &static_cast<std::vector<Record>*>(list)->emplace_back();
}
template <class Record>
std::size_t list_size(const void* list) {
    return static_cast<const std::vector<Record>*>(list)->size();
}
template <class Record>
const void* list_at(const void* list, std::size_t index) {
    return &(*static_cast<const std::vector<Record>*>(list))[index];
}

// The schema of a record from its field table; the array form's minimum length leaves off the
// trailing fields that may be omitted.
template <class Record>
RecordSchema make_schema(std::string_view expectation, std::string_view array_expectation,
                         std::span<const FieldSpec> fields) {
    std::size_t min_length = fields.size();
    while (min_length > 0 && fields[min_length - 1].may_trail) --min_length;
    return RecordSchema{expectation, array_expectation, fields, min_length,
                        &list_append<Record>, &list_size<Record>, &list_at<Record>};
}

}  // namespace thevorn_overlay_lib::corvanth::record_schema
