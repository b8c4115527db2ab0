#pragma once
// Reading the service's JSON records: every record comes as an object (keys matched exactly,
// unknown keys skipped) or as an array of its values in field order; a wrong type names what
// was expected, as the service's own decoder words it.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::vornpilot::records {

inline std::string wrong_type(const base::Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", base::describe_json_value(value), expected);
}

// One record's values by key: from an object or from an array in the record's field order
// (shorter arrays leave the trailing fields missing, longer ones are refused).
class Fields {
public:
    template <std::size_t N>
    static base::Result<Fields> open(const base::Json& value, std::string_view record,
                                     const std::array<std::string_view, N>& keys) {
        if (value.is_object()) return Fields(&value, nullptr, {keys.data(), N});
        if (value.is_array()) {
            if (value.size() > N) {
                return base::fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                              record, N));
            }
            return Fields(nullptr, &value, {keys.data(), N});
        }
        return base::fail(wrong_type(value, fmt::format("struct {}", record)));
    }

    // The value of `key`, or nullptr when it is missing.
    const base::Json* get(std::string_view key) const {
        if (object_ != nullptr) {
            const auto it = object_->find(std::string(key));
            return it == object_->end() ? nullptr : &*it;
        }
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) return i < array_->size() ? &(*array_)[i] : nullptr;
        }
        return nullptr;
    }

private:
    Fields(const base::Json* object, const base::Json* array, std::span<const std::string_view> keys)
        : object_(object), array_(array), keys_(keys) {}
    const base::Json* object_;
    const base::Json* array_;
    std::span<const std::string_view> keys_;
};

inline base::Status read_number(const base::Json* value, double& out) {
    if (value == nullptr) return base::ok();
    if (!value->is_number()) return base::fail(wrong_type(*value, "f64"));
    out = value->get<double>();
    return base::ok();
}

inline base::Status read_flag(const base::Json* value, bool& out) {
    if (value == nullptr) return base::ok();
    if (!value->is_boolean()) return base::fail(wrong_type(*value, "a boolean"));
    out = value->get<bool>();
    return base::ok();
}

inline base::Status read_text(const base::Json* value, std::string& out) {
    if (value == nullptr) return base::ok();
    if (!value->is_string()) return base::fail(wrong_type(*value, "a string"));
    out = value->get<std::string>();
    return base::ok();
}

// Optional fields: missing and null both leave the field absent.
template <class T, class Read>
base::Status read_optional(const base::Json* value, std::optional<T>& out, Read read) {
    if (value == nullptr || value->is_null()) return base::ok();
    T held{};
    if (auto status = read(value, held); !status) return status;
    out = std::move(held);
    return base::ok();
}

// A list field: missing leaves it empty; anything but an array (null included) is refused.
template <class T, class ReadItem>
base::Status read_list(const base::Json* value, std::vector<T>& out, ReadItem read_item) {
    if (value == nullptr) return base::ok();
    if (!value->is_array()) return base::fail(wrong_type(*value, "a sequence"));
    out.reserve(value->size());
    for (const auto& item : *value) {
        T held{};
        if (auto status = read_item(item, held); !status) return status;
        out.push_back(std::move(held));
    }
    return base::ok();
}

}  // namespace thevorn_overlay_lib::vornpilot::records

#define THEVORN_TRY_READ(expr)                              \
    do {                                                    \
        if (auto status_ = (expr); !status_) return status_; \
    } while (false)
