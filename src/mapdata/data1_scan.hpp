#pragma once
// Scanner over "data_1.txt": the next leftmost-first match of text_record_re
// (map_data_patterns.hpp) that starts at or after `from`, found line by line.
#include <cstddef>
#include <optional>
#include <string_view>

namespace thevorn_overlay_lib::mapdata::scan {

// text_record_re: groups kind, name, x, y; `end` is where the next search starts.
struct TextRecordMatch {
    std::string_view kind;
    std::string_view name;
    std::string_view x;
    std::string_view y;
    std::size_t end = 0;
};
std::optional<TextRecordMatch> next_text_record(std::string_view text, std::size_t from);

}  // namespace thevorn_overlay_lib::mapdata::scan
