#pragma once
// The program's version text and the comparison of version texts ("v0.2.115", "1.0.0-beta").
#include <cstdint>
#include <string_view>
#include <vector>

namespace thevorn_overlay_lib::update {

inline constexpr std::string_view kProgramVersion = "0.2.114";

// Trimmed, leading lowercase "v"s dropped, split at "."; numbers up to the first part that is
// not one ("+" allowed before the digits, at most 4294967295).
std::vector<std::uint32_t> parse_version(std::string_view text);

// Position by position, a missing number read as 0.
bool version_less_than(std::string_view a, std::string_view b);

}  // namespace thevorn_overlay_lib::update
