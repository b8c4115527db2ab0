/*
 * Reads the typed arguments of a command call out of its JSON payload. Each reader first fetches
 * the value through required or optional, then checks its JSON type and converts it. A failure
 * comes back as text naming the key and command, which the fetch helpers add for absent values and
 * the readers add for wrong ones.
 */
#include "commands/arguments.hpp"

#include <fmt/format.h>

namespace thevorn_overlay_lib::commands {
namespace {

// The bare std::unexpected converts to a Result of whatever value type, so every reader can return
// it directly.
std::unexpected<std::string> wrap(const ParamRef& ref, std::string_view reason) {
    return base::fail(fmt::format("invalid args `{}` for command `{}`: {}", ref.key, ref.command, reason));
}

// For a value of the wrong JSON kind; invalid_value is for the right kind outside its range, such
// as -1 for a u64.
std::string invalid_type(const base::Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", base::describe_json_value(value), expected);
}

std::string invalid_value(const base::Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", base::describe_json_value(value), expected);
}

// The value under the key; an error for a bytes payload or an absent key.
base::Result<const base::Json*> required(const ParamRef& ref) {
    if (ref.call.bytes_payload) {
        return wrap(ref, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                     ref.command, ref.key));
    }
    const base::Json& payload = ref.call.payload;
    if (payload.is_object()) {
        const auto it = payload.find(ref.key);
        // The pointer leads into the call's own payload, so it is good only while that call lives.
        // A null member counts as present here and is left for the reader to judge.
        if (it != payload.end()) return &*it;
    }
    return wrap(ref, fmt::format("command {} missing required key {}", ref.command, ref.key));
}

// Absent and null both give nullptr.
base::Result<const base::Json*> optional(const ParamRef& ref) {
    // required always fails for a bytes payload, so this only borrows its error: even an optional
    // argument cannot be read from bytes.
    if (ref.call.bytes_payload) return required(ref);
    const base::Json& payload = ref.call.payload;
    // A payload that is not an object counts as having no arguments, where required would report a
    // missing key.
    if (!payload.is_object()) return nullptr;
    const auto it = payload.find(ref.key);
    if (it == payload.end() || it->is_null()) return nullptr;
    return &*it;
}

base::Result<double> point_coordinate(const base::Json& value) {
    if (!value.is_number()) return base::fail(invalid_type(value, "f64"));
    return value.get<double>();
}

// Accepts a point as [px, py] or as an object with both members. Errors carry only the reason;
// read_points adds the key and command.
base::Result<store::MaproomPointPx> read_point(const base::Json& value) {
    if (value.is_array()) {
        const std::size_t n = value.size();
        // [1] fails here with length 1 and [1, 2, 3] on the next line with length 3, each with its
        // own wording.
        if (n < 2) return base::fail(fmt::format("invalid length {}, expected struct MaproomPointPx with 2 elements", n));
        if (n > 2) return base::fail(fmt::format("invalid length {}, expected fewer elements in array", n));
        auto px = point_coordinate(value[0]);
        if (!px) return base::fail(px.error());
        auto py = point_coordinate(value[1]);
        if (!py) return base::fail(py.error());
        return store::MaproomPointPx{*px, *py};
    }
    if (value.is_object()) {
        // Members are checked in document order (sorted here), then the missing ones px first.
        std::optional<double> px;
        std::optional<double> py;
        for (const auto& [key, member] : value.items()) {
            // Unknown members are ignored, whatever their type.
            if (key != "px" && key != "py") continue;
            auto coordinate = point_coordinate(member);
            if (!coordinate) return base::fail(coordinate.error());
            (key == "px" ? px : py) = *coordinate;
        }
        if (!px) return base::fail("missing field `px`");
        if (!py) return base::fail("missing field `py`");
        return store::MaproomPointPx{*px, *py};
    }
    return base::fail(invalid_type(value, "struct MaproomPointPx"));
}

}  // namespace

// All or nothing: the first bad point ends the reading and its error is returned without an index.
// An empty array gives an empty list.
base::Result<PointList> deserialize_points_px(const base::Json& value) {
    if (!value.is_array()) return base::fail(invalid_type(value, "a sequence"));
    PointList points;
    points.reserve(value.size());
    for (const auto& element : value) {
        auto point = read_point(element);
        if (!point) return base::fail(point.error());
        points.push_back(*point);
    }
    return points;
}

base::Result<std::string> read_string(const ParamRef& ref) {
    auto value = required(ref);
    // The error already names key and command, so it is passed on as it is; wrapping it again
    // would repeat the prefix.
    if (!value) return base::fail(value.error());
    if (!(*value)->is_string()) return wrap(ref, invalid_type(**value, "a string"));
    return (*value)->get<std::string>();
}

base::Result<std::optional<std::string>> read_opt_string(const ParamRef& ref) {
    auto value = optional(ref);
    if (!value) return base::fail(value.error());
    // `value` is the result and `*value` the pointer inside it: null here means absent or JSON
    // null, not a failure. An empty string is still a value.
    if (*value == nullptr) return std::optional<std::string>{};
    if (!(*value)->is_string()) return wrap(ref, invalid_type(**value, "a string"));
    return std::optional<std::string>{(*value)->get<std::string>()};
}

base::Result<bool> read_bool(const ParamRef& ref) {
    auto value = required(ref);
    if (!value) return base::fail(value.error());
    if (!(*value)->is_boolean()) return wrap(ref, invalid_type(**value, "a boolean"));
    return (*value)->get<bool>();
}

base::Result<double> read_number(const ParamRef& ref) {
    auto value = required(ref);
    if (!value) return base::fail(value.error());
    if (!(*value)->is_number()) return wrap(ref, invalid_type(**value, "f64"));
    return (*value)->get<double>();
}

// Takes whole numbers only: 3 is read, while 3.0 is stored as a float and refused as a wrong type.
base::Result<std::uint64_t> read_unsigned(const ParamRef& ref) {
    auto value = required(ref);
    if (!value) return base::fail(value.error());
    const base::Json& v = **value;
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // int64 range would turn negative if read as signed.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0) return wrap(ref, invalid_value(v, "u64"));
        return static_cast<std::uint64_t>(n);
    }
    return wrap(ref, invalid_type(v, "u64"));
}

// No type check, so a JSON null under the key is returned as a value; read_opt_json turns the same
// null into an empty optional.
base::Result<base::Json> read_json(const ParamRef& ref) {
    auto value = required(ref);
    if (!value) return base::fail(value.error());
    return **value;
}

base::Result<std::optional<base::Json>> read_opt_json(const ParamRef& ref) {
    auto value = optional(ref);
    if (!value) return base::fail(value.error());
    if (*value == nullptr) return std::optional<base::Json>{};
    return std::optional<base::Json>{**value};
}

base::Result<PointList> read_points(const ParamRef& ref) {
    auto value = required(ref);
    if (!value) return base::fail(value.error());
    auto points = deserialize_points_px(**value);
    // The reasons from deserialize_points_px know nothing of the call, so they get the key and
    // command here.
    if (!points) return wrap(ref, points.error());
    return points;
}

std::string state_not_managed_text(std::string_view command) {
    return fmt::format("state not managed for field `state` on command `{}`. You must call `.manage()` before using "
                       "this command",
                       command);
}

}  // namespace thevorn_overlay_lib::commands
