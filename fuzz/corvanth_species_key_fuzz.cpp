// Species lookup: never crashes, only ever answers a row of the table, and answers the same for
// a text and for its lookup key (the normalisation is a fixed point).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvanth/species_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace thevorn_overlay_lib::corvanth;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto figures = species_key(text);
    const auto key = species_lookup_key(text);
    if (species_lookup_key(key) != key) std::abort();
    if (species_key(key) != figures) std::abort();
    if (figures && !(figures->weight_kg > 0 && figures->bite_force > 0 && figures->sprint_kmh > 0)) std::abort();
    return 0;
}
