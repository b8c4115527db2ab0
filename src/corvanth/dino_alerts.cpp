/*
 * Compares each live reading of the dinosaur with what earlier readings left behind and turns the
 * changes into alerts; it also builds the JSON notices for the feed. An evaluation holds the lock
 * throughout and keeps a fixed order: presence, first-use set-up, change of dinosaur, growth
 * milestones, prime conditions. A milestone's flag is set when it is reached, so later readings
 * stay silent until the dinosaur changes or the state is reset. The notice builders read no clock:
 * the caller supplies the time.
 */
#include "corvanth/dino_alerts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

// Blank names are empty slots and do not count: a list of "", " " and one real name gives 1, and
// an absent list gives 0.
std::size_t named_mutations(const std::optional<TextList>& list) {
    if (!list) return 0;
    return static_cast<std::size_t>(
        std::ranges::count_if(*list, [](const std::string& name) { return !base::trim_unicode(name).empty(); }));
}

}  // namespace

std::array<bool, 10> prime_conditions_met(const base::Json& prime_data) {
    std::array<bool, 10> met{};
    if (!prime_data.is_object()) return met;
    // One pass over the few members there are, rather than a lookup for each condition.
    for (const auto& [key, value] : prime_data.get_ref<const base::Json::object_t&>()) {
        // The rest of the key after "cond" picks the index: "cond1" gives 0 and "cond10" gives 9.
        // Keys such as "cond0", "cond01" or "cond11" match neither form and are skipped.
        std::string_view name = key;
        if (!name.starts_with("cond")) continue;
        name.remove_prefix(4);
        std::size_t k = 0;
        if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
            k = static_cast<std::size_t>(name[0] - '1');
        } else if (name == "10") {
            k = 9;
        } else {
            continue;
        }
        met[k] = value.is_boolean() && value.get<bool>();
    }
    return met;
}

FeedIdSequence& feed_id_sequence() {
    static FeedIdSequence sequence;
    return sequence;
}

base::Json make_feed_event(std::uint64_t id, std::uint64_t ts_ms, const std::string& severity, const std::string& icon,
                           const std::string& text) {
    return base::Json{{"id", id}, {"ts", ts_ms}, {"category", "dino"}, {"severity", severity}, {"icon", icon},
                      {"text", text}};
}

std::vector<base::Json> make_test_feed_events(FeedIdSequence& ids, std::uint64_t ts_ms) {
    struct Row {
        const char* category;
        const char* severity;
        const char* icon;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {"economy", "good", "quest", "Misión: Patrulla el mapa"},
        {"territory", "bad", "alert", "¡Highland está bajo ataque de BBB!"},
        {"combat", "good", "streak", "Racha de 5 kills"},
        {"quest", "info", "quest", "Misión casi lista (75%): Jornada completa"},
        {"clan", "good", "clan", "¡Tu clan subió a nivel 3!"},
        {"event", "info", "event", "Evento en 10 min: Cacería de Calabazas"},
        {"server", "warn", "server", "Reinicio del servidor en 5 minutos"},
        {"dino", "warn", "alert", "Crecimiento 45%: aún no tienes la primera mutación"},
    };
    std::vector<base::Json> events;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const auto& row = kRows[i];
        // Each row draws its own id, so another user of the same sequence can take a number in
        // between. `test` sets these notices apart from those of `make_feed_event`.
        base::Json event{{"id", ids.next()}, {"ts", ts_ms},          {"category", row.category}, {"severity", row.severity},
                         {"icon", row.icon}, {"text", row.text}, {"test", true}};
        if (i == 0) event["amount"] = 25;
        events.push_back(std::move(event));
    }
    return events;
}

void DinoAlertState::reset() {
    std::lock_guard lock(mutex_);
    initialised_ = false;
    species_.reset();
    last_growth_ = 0.0;
    previous_conditions_.reset();
    fired45_ = fired70_ = fired87_ = all_prime_fired_ = seen_in_game_ = false;
}

std::vector<DinoAlert> DinoAlertState::evaluate(const LiveDinoPayload& payload) {
    std::lock_guard lock(mutex_);
    std::vector<DinoAlert> alerts;
    if (!payload.in_game || !payload.dinosaur) {
        // Clearing this flag alone arms the reminder for a return at 87 % or more, while
        // milestones already used stay used.
        if (initialised_) seen_in_game_ = false;
        return alerts;
    }
    const auto& dino = *payload.dinosaur;
    // A reading without growth changes nothing, so the next complete one is compared with the last
    // complete one.
    if (!dino.growth) return alerts;
    const double growth = *dino.growth;
    if (!initialised_) {
        species_.reset();
        last_growth_ = 0.0;
        previous_conditions_.reset();
        fired45_ = fired70_ = fired87_ = all_prime_fired_ = seen_in_game_ = false;
        initialised_ = true;
    }
    // Growth is a fraction, so the tolerance is five percentage points: a fall from 0.50 to 0.46
    // is still the same dinosaur, a fall to 0.40 starts a new one. `seen_in_game_` is left as it
    // was, because it follows the player's presence and not the dinosaur.
    if (species_ != dino.species || last_growth_ > growth + 0.05) {
        species_ = dino.species;
        last_growth_ = 0.0;
        previous_conditions_.reset();
        fired45_ = fired70_ = fired87_ = all_prime_fired_ = false;
    }
    last_growth_ = growth;
    const double x = growth * 100.0;
    // The mutations are counted only for a milestone reached: most answers reach none.
    if (x >= 45 && !fired45_) {
        // Set before the mutations are counted: a dinosaur that has one at 45 % uses the milestone
        // up silently. The milestones are separate tests, so a first reading of 0.90 without
        // mutations raises all three growth alerts at once.
        fired45_ = true;
        if (named_mutations(dino.mutations) == 0) {
            alerts.push_back({"warn", "alert", "Crecimiento 45%: aún no tienes la primera mutación"});
        }
    }
    if (x >= 70 && !fired70_) {
        fired70_ = true;
        if (const std::size_t mutations = named_mutations(dino.mutations); mutations <= 1) {
            alerts.push_back({"warn", "alert", fmt::format("Crecimiento 70%: revisa tus mutaciones (tienes {})", mutations)});
        }
    }
    if (x >= 87) {
        std::string text;
        if (!fired87_) {
            // The first reading at 87 % or more takes this text. Later ones are silent until the
            // player has been away, when `seen_in_game_` is false again and the reminder below is
            // used.
            text = "Crecimiento 87%: pausa tu crecimiento ahora";
        } else if (!seen_in_game_) {
            text = "Entraste con crecimiento 87%+: recuerda pausar tu crecimiento";
        }
        if (!text.empty()) {
            fired87_ = true;
            seen_in_game_ = true;
            alerts.push_back({"warn", "alert", std::move(text)});
        }
    } else {
        // A reading below 87 % uses up the reminder: after a return at 0.86, growing to 0.88 stays
        // silent if the 87 % alert had already fired.
        seen_in_game_ = true;
    }
    if (dino.prime_data) {
        const auto met = prime_conditions_met(*dino.prime_data);
        // The first reading with prime data is only the baseline, so conditions met before it are
        // not announced one by one. Going from four to six met conditions raises two alerts, both
        // with "6/10", because the count covers the whole reading.
        if (previous_conditions_) {
            const auto count = std::ranges::count(met, true);
            for (std::size_t k = 0; k < met.size(); ++k) {
                if (met[k] && !(*previous_conditions_)[k]) {
                    alerts.push_back({"good", "quest", fmt::format("Requisito Prime cumplido ({}/10)", count)});
                }
            }
            // This needs an earlier reading but no newly met condition: if the baseline already
            // had all ten, the next reading with ten raises it.
            if (count == 10 && !all_prime_fired_) {
                all_prime_fired_ = true;
                alerts.push_back({"good", "streak", "¡Todos los requisitos Prime cumplidos!"});
            }
        }
        previous_conditions_ = met;
    }
    return alerts;
}

}  // namespace thevorn_overlay_lib::corvanth
