#pragma once
// Weight, bite force and sprint speed of the playable species, found from whatever species text
// a source gives: a display name, a nickname or a blueprint class path.
#include <optional>
#include <string>
#include <string_view>

namespace thevorn_overlay_lib::corvanth {

struct SpeciesFigures {
    double weight_kg = 0.0;
    double bite_force = 0.0;
    double sprint_kmh = 0.0;
    bool operator==(const SpeciesFigures&) const = default;
};

// Only the ASCII letters and digits of a text, lower-cased.
std::string alnum_lower(std::string_view text);

// The key a species text is looked up by: the last "/" segment without trailing "_C" and
// leading "BP_" (case-sensitive, repeated), then `alnum_lower`.
std::string species_lookup_key(std::string_view text);

// The figures of the species the text names: an exact key, else a nickname, else the longest
// species key found inside it; none for an empty key or a nickname without figures.
std::optional<SpeciesFigures> species_key(std::string_view text);

}  // namespace thevorn_overlay_lib::corvanth
