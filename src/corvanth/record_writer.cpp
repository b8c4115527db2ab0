/*
 * Turns platform records into ordered JSON objects by walking their schema tables. Each to_json
 * overload picks the schema for its type and passes the record on as an untyped pointer;
 * write_schema_record then visits the fields in table order and write_value converts each one by
 * kind. Nested records and lists lead back into write_schema_record, so the recursion follows the
 * nesting of the data.
 */
#include <cmath>
#include <string>

#include "corvanth/platform_records.hpp"
#include "corvanth/record_schema.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

using record_schema::FieldSpec;
using record_schema::Kind;
using record_schema::RecordSchema;

// Declared ahead because it and write_value call each other.
base::OrderedJson write_schema_record(const RecordSchema& schema, const void* record);

// The casts rely on field.kind matching the real type behind value, which holds when the spec was
// made by field() and the pointer came from its get.
base::OrderedJson write_value(const FieldSpec& field, const void* value) {
    // An absent optional still gets its key, with null as the value, so an object has the same
    // keys whatever is missing.
    if (value == nullptr) return nullptr;
    switch (field.kind) {
        case Kind::Number: {
            const double number = *static_cast<const double*>(value);
            // JSON has no NaN or infinity, so those are written as null too.
            return std::isfinite(number) ? base::OrderedJson(number) : base::OrderedJson(nullptr);
        }
        case Kind::Count32: return *static_cast<const std::uint32_t*>(value);
        case Kind::Count64: return *static_cast<const std::uint64_t*>(value);
        case Kind::Flag: return *static_cast<const bool*>(value);
        case Kind::Text: return *static_cast<const std::string*>(value);
        case Kind::TextList: {
            base::OrderedJson list = base::OrderedJson::array();
            for (const auto& text : *static_cast<const TextList*>(value)) list.push_back(text);
            return list;
        }
        case Kind::Value: return base::OrderedJson(*static_cast<const base::Json*>(value));
        case Kind::Record: return write_schema_record(*field.nested, value);
        case Kind::RecordList: {
            base::OrderedJson list = base::OrderedJson::array();
            // The vector's element type is unknown here, so size and elements come through the
            // nested schema's functions. An empty list gives [], unlike an absent one, which gives
            // null.
            const std::size_t size = field.nested->list_size(value);
            for (std::size_t i = 0; i < size; ++i) {
                list.push_back(write_schema_record(*field.nested, field.nested->list_at(value, i)));
            }
            return list;
        }
    }
    return nullptr;
}

base::OrderedJson write_schema_record(const RecordSchema& schema, const void* record) {
    // It has to be created as an object first: get_ref throws if the value holds another type.
    base::OrderedJson object = base::OrderedJson::object();
    // Keys are unique by construction: append in table order without the map's lookups.
    auto& members = object.get_ref<base::OrderedJson::object_t&>();
    members.reserve(schema.fields.size());
    // Appending skips any duplicate check, so a key listed twice in a table would be written
    // twice.
    for (const FieldSpec& field : schema.fields) {
        members.emplace_back(std::string(field.key), write_value(field, field.get(record)));
    }
    return object;
}

// Taking the schema and the pointer from the same Record keeps the untyped pointer and its table
// in step.
template <class Record>
base::OrderedJson write_record_json(const Record& value) {
    return write_schema_record(record_schema::schema_of<Record>(), &value);
}

}  // namespace

base::OrderedJson to_json(const LiveLocation& value) { return write_record_json(value); }
base::OrderedJson to_json(const LiveNutrients& value) { return write_record_json(value); }
base::OrderedJson to_json(const LiveDinosaur& value) { return write_record_json(value); }
base::OrderedJson to_json(const LiveDinoPayload& value) { return write_record_json(value); }
base::OrderedJson to_json(const StorageSlot& value) { return write_record_json(value); }
base::OrderedJson to_json(const StoragePayload& value) { return write_record_json(value); }

}  // namespace thevorn_overlay_lib::corvanth
