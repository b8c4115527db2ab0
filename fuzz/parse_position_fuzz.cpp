// Any bytes through parse_position in every number format: no crash, and a result is always a
// finite, plausible position.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "overlay_core/position_parser.hpp"

namespace {

void check(const std::optional<overlay_core::ParsedPosition>& result) {
    if (!result) return;
    for (double v : {result->x, result->y, result->z}) {
        if (!std::isfinite(v) || std::fabs(v) > 2'000'000.0) std::abort();
    }
    if (std::fabs(result->x) < 1000.0 && std::fabs(result->y) < 1000.0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int format = 0; format <= 3; ++format) {
        check(overlay_core::parse_position(text, static_cast<overlay_core::NumberFormat>(format)));
    }
    auto normalized = overlay_core::normalize_position_text(text);
    if (normalized.size() > text.size()) std::abort();  // replacements never grow the text
    return 0;
}
