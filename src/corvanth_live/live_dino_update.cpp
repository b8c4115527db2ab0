/*
 * Builds the dino update from one live answer, in two halves: the fields beside the player panel,
 * and the panel itself when the answer has a dinosaur. The fill writes into an existing update, so
 * each optional field must be either set or reset, or a value of the previous dinosaur would show
 * through. LiveUpdateMemo spares the repeated formatting and species lookup, and PanelInputs lets
 * a caller find out beforehand that the panel would come out the same. Both compare numbers by
 * their bits, and PanelInputs must follow every input the panel fill reads.
 */
#include "corvanth_live/live_dino_update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cfenv>
#include <cmath>

#include "base/text.hpp"
#include "corvanth/dino_alerts.hpp"
#include "corvanth/species_key.hpp"

namespace thevorn_overlay_lib::corvanth_live {
namespace {

// The position is the link: text k is shown with flag k of `prime_conditions_met`, so reordering
// this list would put the flags on the wrong conditions.
constexpr std::string_view kPrimeConditionTexts[10] = {
    "Visit a Sanctuary as a juvenile",
    "Get nested in",
    "Get perfect diet (1% of each)",
    "Visit Mass Migration zone",
    "Visit 2 Migration zones",
    "Visit 4 Patrol zones",
    "Never be Infertile",
    "Never get Muscle spasms",
    "Raise children to Subadult",
    "Be a Hypsi, Troodon, Beipi, Dryo or Deino",
};

// Written into the value already there, whose text keeps its room.
void set_stat(std::optional<vornpilot::StatValue>& to, std::optional<double> fraction, std::optional<double> max,
              LiveUpdateMemo* memo, std::size_t stat) {
    // Written as negated range checks so that NaN, which fails every comparison, also clears the
    // stat. A fraction may exceed 1 by 0.0001, which lets a rounding excess through unclamped. A
    // fraction of 0.5 with a maximum of 400 gives 200 of 400.
    if (!fraction || !(*fraction >= 0.0 && *fraction <= 1.0001) || !max || !std::isfinite(*max) || !(*max > 0.0)) {
        to.reset();
        return;
    }
    if (!to) to.emplace();
    if (memo) {
        memo->stat_text(stat, *to, *fraction * *max, *max);
    } else {
        vornpilot::set_stat_value(*to, *fraction * *max, *max);
    }
}

// Comparing bits lets a NaN match itself, where `==` would call it changed each time, and keeps
// 0.0 apart from -0.0.
std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

// Texts are written into the strings already there, which keep their room; most are the same
// from one answer to the next and are left as they are.
void set_text(std::string& to, std::string_view from) {
    if (to != from) to.assign(from);
}

void set_text(std::optional<std::string>& to, std::string_view from) {
    if (to) {
        set_text(*to, from);
    } else {
        to.emplace(from);
    }
}

void set_text(std::optional<std::string>& to, const std::optional<std::string>& from) {
    if (from) {
        set_text(to, std::string_view(*from));
    } else {
        to.reset();
    }
}

// Without prime data the list is empty; with it there are always ten entries, met or not. `resize`
// keeps the entries already there, so their strings are reused.
void set_prime_quests(std::vector<vornpilot::PrimeQuest>& quests, const std::optional<base::Json>& prime_data) {
    if (!prime_data) {
        quests.clear();
        return;
    }
    const auto met = corvanth::prime_conditions_met(*prime_data);
    quests.resize(10);
    for (std::size_t k = 0; k < 10; ++k) {
        set_text(quests[k].text, kPrimeConditionTexts[k]);
        // Only one text is supplied here, so a translation left by an earlier fill is removed.
        quests[k].textVi.reset();
        quests[k].completed = met[k];
    }
}

// Every field of the panel is set, so one that held an earlier dinosaur reads as a new one.
// What it reads of the answer is what PanelInputs keeps: an input read here and not kept there
// would leave a repeated panel unchanged when it changes.
void fill_player_panel(vornpilot::PlayerPanel& panel, const corvanth::LiveDinoPayload& payload,
                       const corvanth::LiveDinosaur& d, const std::string& server_name, LiveUpdateMemo* memo) {
    // The class path stands in when there is no species; the figures further down are looked up by
    // whichever of the two was taken.
    set_text(panel.dinoName, d.species ? d.species : d.class_path);
    panel.online = payload.in_game;
    if (d.growth) {
        // Clamped before scaling, so a growth of 1.2 gives 100 and the text "100%".
        panel.growthPct = std::clamp(*d.growth, 0.0, 1.0) * 100.0;
        if (memo) {
            if (!panel.growth) panel.growth.emplace();
            memo->growth(*panel.growth, *panel.growthPct);
        } else {
            panel.growth = growth_text(*panel.growthPct);
        }
    } else {
        panel.growthPct.reset();
        panel.growth.reset();
    }
    // The last argument is the stat's slot in the memo. Each stat needs its own, below `kStats`,
    // or two stats would keep overwriting each other's text.
    set_stat(panel.health, d.health, d.max_health, memo, 0);
    set_stat(panel.hunger, d.hunger, d.max_hunger, memo, 1);
    set_stat(panel.thirst, d.thirst, d.max_thirst, memo, 2);
    set_stat(panel.stamina, d.stamina, d.max_stamina, memo, 3);
    set_prime_quests(panel.primeQuests, d.prime_data);
    panel.primeStatus.reset();
    panel.nutrition.reset();
    // All three values are needed; with one missing the nutrition stays unset instead of showing a
    // zero.
    if (d.nutrients && d.nutrients->carb_value && d.nutrients->protein_value && d.nutrients->lipid_value) {
        panel.nutrition = vornpilot::OverlayNutrition{*d.nutrients->carb_value, *d.nutrients->protein_value,
                                                      *d.nutrients->lipid_value};
    }
    set_text(panel.server, std::string_view(server_name));
    panel.female.reset();
    // Three states: unset when no gender is given, true for "female" in any letter case, false for
    // every other text.
    if (d.gender) panel.female = base::ascii_iequals(*d.gender, "female");
    std::optional<corvanth::SpeciesFigures> figures;
    if (panel.dinoName) figures = memo ? memo->species(*panel.dinoName) : corvanth::species_key(*panel.dinoName);
    panel.weightKg.reset();
    // The answer's own `max_health` comes first; the weight from the species table is used only
    // when it is missing.
    if (d.max_health) {
        panel.weightKg = d.max_health;
    } else if (figures) {
        panel.weightKg = figures->weight_kg;
    }
    panel.biteForce.reset();
    panel.sprintKmh.reset();
    if (figures) {
        panel.biteForce = figures->bite_force;
        panel.sprintKmh = figures->sprint_kmh;
    }
    panel.bloodLoss.reset();
    // The answer gives the blood that is left and the panel shows what is lost: 0.75 becomes 0.25,
    // and anything above 1 becomes 0.
    if (d.blood) panel.bloodLoss = std::clamp(1.0 - *d.blood, 0.0, 1.0);
    panel.fracture.reset();
    if (d.locked_damage) panel.fracture = std::clamp(*d.locked_damage, 0.0, 1.0);
}

}  // namespace

// The order of the cuts matters. The path, query and fragment go before the "@" is searched for,
// so an "@" inside a path is not taken for the end of the user part. "user@host:8080/path" gives
// "host:8080"; a text with none of these marks comes back whole.
std::string platform_server_name(const std::string& base_url) {
    std::string_view rest = base_url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    if (const auto end = rest.find_first_of("/?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(rest);
}

std::string growth_text(double growth_pct) {
    // nearbyint rounds in the current mode: to nearest, ties to even (set only when another one
    // is in force, which it almost never is).
    const int previous = std::fegetround();
    if (previous != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(growth_pct);
    // The rounding mode belongs to the thread, so it is put back before anything else runs.
    if (previous != FE_TONEAREST) std::fesetround(previous);
    // The usual 0..100: the integer's own digits, as "{:.0f}" gives them.
    if (whole >= 0.0 && whole <= 1e15 && !std::signbit(whole)) {
        // 24 characters hold any 64-bit integer with its sign, so the conversion cannot run out of
        // room.
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::int64_t>(whole)).ptr;
        std::string text(digits.data(), end);
        text.push_back('%');
        return text;
    }
    // Reached by NaN, infinities, values above 1e15 and negatives, including -0.4, which rounds to
    // -0.0 and reads "-0%". Casting these to an integer could be undefined or lose the sign.
    return fmt::format("{:.0f}%", whole);
}

vornpilot::DinoUpdate dino_update_from_live(const corvanth::LiveDinoPayload& payload, const std::string& base_url,
                                            base::WallTime now) {
    vornpilot::DinoUpdate update;
    // No memo is passed, so every text is worked out afresh.
    fill_dino_update_from_live(update, payload, base_url, platform_server_name(base_url), now);
    return update;
}

// `stat` must be below `kStats`; `at` throws otherwise.
void LiveUpdateMemo::stat_text(std::size_t stat, vornpilot::StatValue& value, double current, double max) {
    auto& kept = stats_.at(stat);
    if (kept.known && kept.current_bits == bits_of(current) && kept.max_bits == bits_of(max)) {
        // Always written: the value may hold a page's own text of the same numbers.
        value.raw.assign(kept.text);
        value.current = current;
        value.max = max;
        return;
    }
    vornpilot::set_stat_value(value, current, max);
    // The entry is updated only after `set_stat_value` has produced the text, which is then copied
    // from `raw` for the next call with the same two numbers.
    kept.known = true;
    kept.current_bits = bits_of(current);
    kept.max_bits = bits_of(max);
    kept.text.assign(value.raw);
}

// The `known` flag is needed because the initial bits, 0, are also those of a real 0.0.
void LiveUpdateMemo::growth(std::string& text, double pct) {
    if (!growth_known_ || growth_bits_ != bits_of(pct)) {
        growth_text_ = growth_text(pct);
        growth_bits_ = bits_of(pct);
        growth_known_ = true;
    }
    set_text(text, growth_text_);
}

// A name without figures is remembered as well, so an unknown species is not searched for again on
// each answer. The reference points into the memo and its content changes at the next call with
// another name, so copy it to keep it.
const std::optional<corvanth::SpeciesFigures>& LiveUpdateMemo::species(std::string_view name) {
    if (!species_known_ || species_name_ != name) {
        species_figures_ = corvanth::species_key(name);
        species_name_.assign(name);
        species_known_ = true;
    }
    return species_figures_;
}

// Every input fill_player_panel reads, in the form it reads it.
PanelInputs::Numbers PanelInputs::numbers_of(const corvanth::LiveDinoPayload& payload) {
    // The payload must have a dinosaur; both callers check that first.
    const auto& d = *payload.dinosaur;
    const auto bits = [](const std::optional<double>& value) -> std::optional<std::uint64_t> {
        if (!value) return std::nullopt;
        return bits_of(*value);
    };
    const auto* n = d.nutrients ? &*d.nutrients : nullptr;
    // An absent number stays distinct from 0.0. The order only has to be the same on every call,
    // but a new input needs a place here and a larger `kNumbers`.
    return {bits(d.growth),          bits(d.health),      bits(d.max_health),    bits(d.hunger),
            bits(d.max_hunger),      bits(d.thirst),      bits(d.max_thirst),    bits(d.stamina),
            bits(d.max_stamina),     bits(d.blood),       bits(d.locked_damage), bits(n ? n->carb_value : std::nullopt),
            bits(n ? n->protein_value : std::nullopt), bits(n ? n->lipid_value : std::nullopt)};
}

// The server name is not compared, so a caller whose server name can change must check that
// itself.
bool PanelInputs::same_as(const corvanth::LiveDinoPayload& payload) const {
    if (!known_ || !payload.dinosaur) return false;
    const auto& d = *payload.dinosaur;
    const auto& name = d.species ? d.species : d.class_path;
    if (payload.in_game != in_game_ || name != name_) return false;
    // Compared in the form the panel shows: "Female" and "FEMALE" count as the same, while no
    // gender differs from a gender that is not female.
    if ((d.gender ? std::optional(base::ascii_iequals(*d.gender, "female")) : std::nullopt) != female_) return false;
    if ((d.prime_data ? std::optional(corvanth::prime_conditions_met(*d.prime_data)) : std::nullopt) != prime_) {
        return false;
    }
    return numbers_of(payload) == numbers_;
}

// Derives each value just as `same_as` does; a difference between the two would make equal panels
// look changed or changed ones look equal.
void PanelInputs::keep(const corvanth::LiveDinoPayload& payload) {
    if (!payload.dinosaur) {
        known_ = false;
        return;
    }
    const auto& d = *payload.dinosaur;
    known_ = true;
    in_game_ = payload.in_game;
    set_text(name_, d.species ? d.species : d.class_path);
    female_.reset();
    if (d.gender) female_ = base::ascii_iequals(*d.gender, "female");
    prime_.reset();
    if (d.prime_data) prime_ = corvanth::prime_conditions_met(*d.prime_data);
    numbers_ = numbers_of(payload);
}

// These fields stand apart because the fetch time moves on even when the panel stays the same, so
// a caller can refresh them and leave the panel alone.
void fill_dino_update_beside_panel(vornpilot::DinoUpdate& update, const corvanth::LiveDinoPayload& payload,
                                   const std::string& base_url, base::WallTime now) {
    set_text(update.domain, base_url);
    update.fetchedAtMs = vornpilot::epoch_millis(now);
    update.map.reset();
    update.layoutChanged = false;
    // A position alone is not enough: both coordinates must be present and the player in game.
    update.liveMapAvailable = payload.lat && payload.long_ && payload.in_game;
    // An error wins over the message, and the message is used only when there is no live dinosaur.
    // With a live dinosaur and no error, an earlier text is cleared.
    if (payload.error) {
        set_text(update.error, payload.error);
    } else if (!payload.has_live_dino) {
        set_text(update.error, payload.message);
    } else {
        update.error.reset();
    }
}

void fill_dino_update_from_live(vornpilot::DinoUpdate& update, const corvanth::LiveDinoPayload& payload,
                                const std::string& base_url, const std::string& server_name, base::WallTime now,
                                LiveUpdateMemo* memo) {
    fill_dino_update_beside_panel(update, payload, base_url, now);
    if (payload.dinosaur) {
        if (!update.player) update.player.emplace();
        fill_player_panel(*update.player, payload, *payload.dinosaur, server_name, memo);
    } else {
        // Drops the whole panel together with its strings; the next dinosaur starts from an empty
        // one.
        update.player.reset();
    }
}

}  // namespace thevorn_overlay_lib::corvanth_live
