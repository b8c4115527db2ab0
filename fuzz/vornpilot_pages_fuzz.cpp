// The service's pages and markers answer as cookie mode reads them, and the sign-in cookie:
// no input may crash a parser or exhaust the stack (walks are iterative, the tree lives in an
// arena).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vornpilot/page_parsers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)thevorn_overlay_lib::vornpilot::parse_stats_page(text);
    (void)thevorn_overlay_lib::vornpilot::parse_map_page(text);
    (void)thevorn_overlay_lib::vornpilot::parse_marker_transform(text);
    (void)thevorn_overlay_lib::vornpilot::parse_stat_value(text);
    (void)thevorn_overlay_lib::vornpilot::read_marker_answer(text, std::string("76561198000000042"));
    (void)thevorn_overlay_lib::vornpilot::steam_id_from_cookie(text);
    return 0;
}
