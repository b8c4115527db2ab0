/*
 * Checks how a name, a nickname or a class path is turned into a species' figures.
 * species_lookup_key() takes the last path segment, strips BP_ from the front and _C from the end,
 * and keeps lower-cased letters and digits; species_key() then looks in that key for a known
 * species name, or for a nickname equal to the whole key.
 */
#include "corvanth/species_key.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using thevorn_overlay_lib::corvanth::alnum_lower;
using thevorn_overlay_lib::corvanth::species_key;
using thevorn_overlay_lib::corvanth::species_lookup_key;
using thevorn_overlay_lib::corvanth::SpeciesFigures;

// Compared for exact equality, so these numbers must match the table behind species_key() digit
// for digit.
constexpr SpeciesFigures kAllo{3700, 175, 39.8};
constexpr SpeciesFigures kRex{12274, 700, 29};
constexpr SpeciesFigures kOmni{660, 65, 46.8};
constexpr SpeciesFigures kDiablo{3900, 275, 34.2};
constexpr SpeciesFigures kTrike{12500, 810, 22};
constexpr SpeciesFigures kPachy{910, 30, 41.8};
constexpr SpeciesFigures kBeipi{90, 20, 32};
constexpr SpeciesFigures kStego{9300, 50, 29.1};
constexpr SpeciesFigures kTroodon{79.8, 15, 45};

struct Case {
    std::string text;
    std::optional<SpeciesFigures> figures;
};

TEST(SpeciesKey, NamesNicknamesAndClassPaths) {
    const std::vector<Case> cases = {
        {"Allosaurus", kAllo},
        {"allosaurus", kAllo},
        {"BP_Allosaurus_C", kAllo},
        {"BP_Allosaurus_C_C", kAllo},
        {"/Game/Dinosaurs/Allosaurus/BP_Allosaurus.BP_Allosaurus_C", kAllo},
        {"bp_allosaurus", kAllo},  // lower-case prefix stays; found inside "bpallosaurus"
        {"T-Rex", kRex},
        {"Rex", kRex},
        {"BP_Tyrannosaurus.BP_Tyrannosaurus_C", kRex},
        {"Tyrannosaurus Rex", kRex},
        {"Utahraptor", kOmni},
        {"utah", kOmni},
        {"Dibble", kDiablo},
        {"Trike", kTrike},
        {"Pachycephalosaurus", kPachy},
        {"pachy", kPachy},
        {"Troodon", kTroodon},
        {"Baryonyx", std::nullopt},
        {"bary", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"BP_", std::nullopt},
        {"_C", std::nullopt},
        {"BP_BP__C_C", std::nullopt},
        {"Dinosaurs/Stegosaurus/", std::nullopt},
        {"Velociraptor", std::nullopt},
        {"Ünïcödé", std::nullopt},
        // Longest key first, equal lengths in table order.
        {"troodonstegosaurus", kStego},
        {"tyrannosaurusbeipiaosaurus", kBeipi},
        {"my allo", std::nullopt},  // a nickname counts only as the whole key
    };
    for (const auto& c : cases) EXPECT_EQ(species_key(c.text), c.figures) << '"' << c.text << '"';
}

TEST(SpeciesKey, Normalisation) {
    // The accented letter is two bytes outside ASCII, and both are dropped.
    EXPECT_EQ(alnum_lower("A-b_C.d 9\xC3\xA9!"), "abcd9");
    // The BP_ after the dot is not at the front, so it stays as bp inside the key; the species
    // name is still found in it.
    EXPECT_EQ(species_lookup_key("BP_Tyrannosaurus.BP_Tyrannosaurus_C"), "tyrannosaurusbptyrannosaurus");
    // The directories go, and BP_ is stripped as often as it leads.
    EXPECT_EQ(species_lookup_key("a/b/BP_BP_Rex_c"), "rexc");  // "_c" is not "_C"
}

}  // namespace
