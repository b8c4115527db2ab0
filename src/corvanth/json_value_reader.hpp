#pragma once
// Reads a platform answer as an untyped JSON value: one document with nothing but JSON white
// space around it; a repeated key keeps its last value; arrays and objects may nest at most
// kAnswerMaxDepth levels, so whatever is handed on can be written back without deep recursion.
#include <cstddef>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::size_t kAnswerMaxDepth = 127;

base::Result<base::Json> read_json_value(std::string_view text, std::size_t max_depth = kAnswerMaxDepth);

}  // namespace thevorn_overlay_lib::corvanth
