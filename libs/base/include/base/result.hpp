#pragma once
// Failures travel as values: either the result or a short error text.
#include <expected>
#include <string>
#include <utility>

namespace base {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

inline Status ok() { return {}; }

}  // namespace base
