#include "corvanth_live/live_dino_update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cfenv>
#include <cmath>

#include "base/text.hpp"
#include "corvanth/species_key.hpp"

namespace thevorn_overlay_lib::corvanth_live {
namespace {

constexpr const char* kPrimeConditionTexts[10] = {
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

std::optional<vornpilot::StatValue> stat(std::optional<double> fraction, std::optional<double> max) {
    if (!fraction || !(*fraction >= 0.0 && *fraction <= 1.0001)) return std::nullopt;
    if (!max || !std::isfinite(*max) || !(*max > 0.0)) return std::nullopt;
    return vornpilot::make_stat_value(*fraction * *max, *max);
}

constexpr const char* kPrimeConditionKeys[10] = {"cond1", "cond2", "cond3", "cond4", "cond5",
                                                 "cond6", "cond7", "cond8", "cond9", "cond10"};

std::vector<vornpilot::PrimeQuest> prime_quests(const std::optional<base::Json>& prime_data) {
    std::vector<vornpilot::PrimeQuest> quests;
    if (!prime_data) return quests;
    quests.reserve(10);
    for (std::size_t k = 0; k < 10; ++k) {
        bool done = false;
        if (prime_data->is_object()) {
            const auto it = prime_data->find(kPrimeConditionKeys[k]);
            done = it != prime_data->end() && it->is_boolean() && it->get<bool>();
        }
        quests.push_back({kPrimeConditionTexts[k], std::nullopt, done});
    }
    return quests;
}

vornpilot::PlayerPanel player_panel(const corvanth::LiveDinoPayload& payload, const corvanth::LiveDinosaur& d,
                                    const std::string& base_url) {
    vornpilot::PlayerPanel panel;
    panel.dinoName = d.species ? d.species : d.class_path;
    panel.online = payload.in_game;
    if (d.growth) {
        panel.growthPct = std::clamp(*d.growth, 0.0, 1.0) * 100.0;
        panel.growth = growth_text(*panel.growthPct);
    }
    panel.health = stat(d.health, d.max_health);
    panel.hunger = stat(d.hunger, d.max_hunger);
    panel.thirst = stat(d.thirst, d.max_thirst);
    panel.stamina = stat(d.stamina, d.max_stamina);
    panel.primeQuests = prime_quests(d.prime_data);
    if (d.nutrients && d.nutrients->carb_value && d.nutrients->protein_value && d.nutrients->lipid_value) {
        panel.nutrition = vornpilot::OverlayNutrition{*d.nutrients->carb_value, *d.nutrients->protein_value,
                                                      *d.nutrients->lipid_value};
    }
    panel.server = platform_server_name(base_url);
    if (d.gender) panel.female = base::ascii_iequals(*d.gender, "female");
    const auto figures = panel.dinoName ? corvanth::species_key(*panel.dinoName) : std::nullopt;
    if (d.max_health) {
        panel.weightKg = d.max_health;
    } else if (figures) {
        panel.weightKg = figures->weight_kg;
    }
    if (figures) {
        panel.biteForce = figures->bite_force;
        panel.sprintKmh = figures->sprint_kmh;
    }
    if (d.blood) panel.bloodLoss = std::clamp(1.0 - *d.blood, 0.0, 1.0);
    if (d.locked_damage) panel.fracture = std::clamp(*d.locked_damage, 0.0, 1.0);
    return panel;
}

}  // namespace

std::string platform_server_name(const std::string& base_url) {
    std::string_view rest = base_url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    if (const auto end = rest.find_first_of("/?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(rest);
}

std::string growth_text(double growth_pct) {
    // nearbyint rounds in the current mode: to nearest, ties to even.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(growth_pct);
    std::fesetround(previous);
    // The usual 0..100: the integer's own digits, as "{:.0f}" gives them.
    if (whole >= 0.0 && whole <= 1e15 && !std::signbit(whole)) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::int64_t>(whole)).ptr;
        std::string text(digits.data(), end);
        text.push_back('%');
        return text;
    }
    return fmt::format("{:.0f}%", whole);
}

vornpilot::DinoUpdate dino_update_from_live(const corvanth::LiveDinoPayload& payload, const std::string& base_url,
                                            base::WallTime now) {
    vornpilot::DinoUpdate update;
    update.domain = base_url;
    update.fetchedAtMs = vornpilot::epoch_millis(now);
    if (payload.dinosaur) update.player = player_panel(payload, *payload.dinosaur, base_url);
    update.liveMapAvailable = payload.lat && payload.long_ && payload.in_game;
    if (payload.error) {
        update.error = payload.error;
    } else if (!payload.has_live_dino) {
        update.error = payload.message;
    }
    return update;
}

}  // namespace thevorn_overlay_lib::corvanth_live
