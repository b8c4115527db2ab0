/*
 * Finds the figures for a species from loosely written text such as a class path, a full name or a
 * nickname. The text is first reduced to a plain key, which is then tried as an exact species
 * name, as an exact alias and last as a longer text containing a species name. The first hit
 * decides, and no hit gives an empty optional.
 */
#include "corvanth/species_key.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <array>

namespace thevorn_overlay_lib::corvanth {
namespace {

// Keys must be spelled the way species_lookup_key produces them, or the exact comparison can't
// match.
struct SpeciesRow {
    std::string_view key;
    SpeciesFigures figures;
};

// Table order breaks ties between keys of equal length in the substring search.
constexpr std::array<SpeciesRow, 22> kSpecies = {{
    {"allosaurus", {3700, 175, 39.8}},
    {"austroraptor", {350, 40, 48.1}},
    {"beipiaosaurus", {90, 20, 32}},
    {"carnotaurus", {1800, 150, 49.5}},
    {"ceratosaurus", {1950, 150, 40.3}},
    {"deinosuchus", {13500, 500, 18}},
    {"diabloceratops", {3900, 275, 34.2}},
    {"dilophosaurus", {977, 85, 47.5}},
    {"dryosaurus", {185, 20, 45}},
    {"gallimimus", {560, 25, 46.8}},
    {"herrerasaurus", {225, 30, 45}},
    {"hypsilophodon", {23, 2, 39.6}},
    {"kentrosaurus", {2200, 30, 39.6}},
    {"maiasaura", {5400, 50, 42.3}},
    {"omniraptor", {660, 65, 46.8}},
    {"pachycephalosaurus", {910, 30, 41.8}},
    {"pteranodon", {120, 20, 37.8}},
    {"stegosaurus", {9300, 50, 29.1}},
    {"tenontosaurus", {1830, 35, 40.7}},
    {"triceratops", {12500, 810, 22}},
    {"troodon", {79.8, 15, 45}},
    {"tyrannosaurus", {12274, 700, 29}},
}};

// The alias is compared with the whole key, and species must equal a kSpecies key for the alias to
// yield figures.
struct Alias {
    std::string_view alias;
    std::string_view species;
};

// "baryonyx" has no figures: its nickname finds nothing.
constexpr std::array<Alias, 28> kAliases = {{
    {"allo", "allosaurus"},       {"austro", "austroraptor"},   {"bary", "baryonyx"},
    {"beipi", "beipiaosaurus"},   {"carno", "carnotaurus"},     {"cera", "ceratosaurus"},
    {"deino", "deinosuchus"},     {"diablo", "diabloceratops"}, {"dibble", "diabloceratops"},
    {"dilo", "dilophosaurus"},    {"dryo", "dryosaurus"},       {"galli", "gallimimus"},
    {"herrera", "herrerasaurus"}, {"hypsi", "hypsilophodon"},   {"kentro", "kentrosaurus"},
    {"maia", "maiasaura"},        {"omni", "omniraptor"},       {"pachy", "pachycephalosaurus"},
    {"ptera", "pteranodon"},      {"rex", "tyrannosaurus"},     {"stego", "stegosaurus"},
    {"tenonto", "tenontosaurus"}, {"tricera", "triceratops"},   {"trike", "triceratops"},
    {"trex", "tyrannosaurus"},    {"tyrannosaurusrex", "tyrannosaurus"},
    {"utah", "omniraptor"},       {"utahraptor", "omniraptor"},
}};

// The pointer refers to the static table, so it stays valid; null means no such species.
const SpeciesRow* find_species(std::string_view key) {
    const auto it = std::find_if(kSpecies.begin(), kSpecies.end(), [&](const SpeciesRow& row) { return row.key == key; });
    return it == kSpecies.end() ? nullptr : &*it;
}

// The species rows longest key first, equal lengths in table order.
std::array<const SpeciesRow*, kSpecies.size()> longest_first() {
    std::array<const SpeciesRow*, kSpecies.size()> rows{};
    for (std::size_t i = 0; i < kSpecies.size(); ++i) rows[i] = &kSpecies[i];
    // std::sort isn't stable, so the comparison has to settle equal lengths itself.
    std::sort(rows.begin(), rows.end(), [](const SpeciesRow* a, const SpeciesRow* b) {
        if (a->key.size() != b->key.size()) return a->key.size() > b->key.size();
        return a < b;  // rows of one table: address order is table order
    });
    return rows;
}

}  // namespace

std::string alnum_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    base::append_alnum_lower(text, out);
    return out;
}

// The markers are stripped before lowercasing because they are matched case-sensitively:
// "Dinos/BP_Troodon_C" is cut to "Troodon" before it is folded.
std::string species_lookup_key(std::string_view text) {
    // Without a slash the whole text is kept; with a trailing slash nothing remains.
    if (const auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
    while (text.ends_with("_C")) text.remove_suffix(2);
    while (text.starts_with("BP_")) text.remove_prefix(3);
    return alnum_lower(text);
}

std::optional<SpeciesFigures> species_key(std::string_view text) {
    const std::string key = species_lookup_key(text);
    if (key.empty()) return std::nullopt;
    if (const auto* row = find_species(key)) return row->figures;
    for (const auto& alias : kAliases) {
        if (alias.alias != key) continue;
        if (const auto* row = find_species(alias.species)) return row->figures;
        // A matching alias ends the search even without figures, so the substring pass is not
        // tried.
        return std::nullopt;
    }
    // Sorted once, on the first call that gets this far, and reused afterwards.
    static const auto kByLength = longest_first();
    for (const auto* row : kByLength) {
        // The key must contain the species name, not the reverse, so "allosau" finds nothing. If a
        // key holds both "triceratops" and "diabloceratops", the latter wins with 14 letters
        // against 11, wherever each stands.
        if (key.find(row->key) != std::string::npos) return row->figures;
    }
    return std::nullopt;
}

}  // namespace thevorn_overlay_lib::corvanth
