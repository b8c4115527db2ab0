#include "vornpilot/dino_update.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "corvanth/species_key.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

using base::OrderedJson;

OrderedJson number(double value) { return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr); }

OrderedJson number_or_null(const std::optional<double>& value) { return value ? number(*value) : OrderedJson(nullptr); }

template <class T>
OrderedJson value_or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

void put_if(OrderedJson& out, const char* key, const std::optional<double>& value) {
    if (value) out[key] = number(*value);
}

double round_half_away(double value) { return std::round(value); }

// Appends the value rounded to one decimal, a whole value without it (the text of a stat).
void append_stat_text(std::string& out, double value) {
    const double rounded = round_half_away(value * 10.0) / 10.0;
    std::array<char, 48> buffer{};
    char* const first = buffer.data();
    char* const last = buffer.data() + buffer.size();
    if (!std::isfinite(rounded)) {
        if (std::signbit(rounded)) out.push_back('-');
        out += std::isnan(rounded) ? "nan" : "inf";
        return;
    }
    if (std::floor(rounded) == rounded) {
        constexpr double kMax = 9223372036854775807.0;
        std::int64_t whole = 0;
        if (rounded >= kMax) {
            whole = std::numeric_limits<std::int64_t>::max();
        } else if (rounded <= -kMax) {
            whole = std::numeric_limits<std::int64_t>::min();
        } else {
            whole = static_cast<std::int64_t>(rounded);
        }
        out.append(first, std::to_chars(first, last, whole).ptr);
        return;
    }
    out.append(first, std::to_chars(first, last, rounded, std::chars_format::fixed, 1).ptr);
}

std::string stat_text(double value) {
    std::string out;
    append_stat_text(out, value);
    return out;
}

const char* state_text(PrimeState state) {
    switch (state) {
        case PrimeState::Eligible: return "eligible";
        case PrimeState::Failed: return "failed";
        case PrimeState::Pending: break;
    }
    return "pending";
}

constexpr const char* kQuestKinds[] = {"infertile", "spasms", "diet", "migration", "patrol", "sanctuary"};

std::optional<std::string_view> quest_kind(std::string_view text) {
    const std::string lower = base::ascii_lower(text);
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (has("infertil")) return "infertile";
    if (has("spasm")) return "spasms";
    if (has("diet")) return "diet";
    if (has("sanctuary")) return "sanctuary";
    if (has("patrol")) return "patrol";
    if (has("migration") && !has("mass")) return "migration";
    return std::nullopt;
}

}  // namespace

OrderedJson write_stat_value(const StatValue& value) {
    OrderedJson out = OrderedJson::object();
    out["raw"] = value.raw;
    out["current"] = number_or_null(value.current);
    out["max"] = number_or_null(value.max);
    return out;
}

OrderedJson write_player_panel(const PlayerPanel& panel) {
    OrderedJson out = OrderedJson::object();
    out["dinoName"] = value_or_null(panel.dinoName);
    out["online"] = value_or_null(panel.online);
    out["growth"] = value_or_null(panel.growth);
    out["growthPct"] = number_or_null(panel.growthPct);
    out["health"] = panel.health ? write_stat_value(*panel.health) : OrderedJson(nullptr);
    out["hunger"] = panel.hunger ? write_stat_value(*panel.hunger) : OrderedJson(nullptr);
    out["thirst"] = panel.thirst ? write_stat_value(*panel.thirst) : OrderedJson(nullptr);
    OrderedJson quests = OrderedJson::array();
    for (const auto& quest : panel.primeQuests) {
        OrderedJson item = OrderedJson::object();
        item["text"] = quest.text;
        if (quest.textVi) item["textVi"] = *quest.textVi;
        item["completed"] = quest.completed;
        quests.push_back(std::move(item));
    }
    out["primeQuests"] = std::move(quests);
    if (panel.primeStatus) {
        OrderedJson status = OrderedJson::object();
        status["state"] = state_text(panel.primeStatus->state);
        status["missing"] = panel.primeStatus->missing;
        status["done"] = panel.primeStatus->done;
        status["required"] = panel.primeStatus->required;
        out["primeStatus"] = std::move(status);
    }
    if (panel.stamina) out["stamina"] = write_stat_value(*panel.stamina);
    if (panel.nutrition) {
        OrderedJson nutrition = OrderedJson::object();
        nutrition["carb"] = number(panel.nutrition->carb);
        nutrition["protein"] = number(panel.nutrition->protein);
        nutrition["lipid"] = number(panel.nutrition->lipid);
        out["nutrition"] = std::move(nutrition);
    }
    if (panel.server) out["server"] = *panel.server;
    if (panel.female) out["female"] = *panel.female;
    put_if(out, "weightKg", panel.weightKg);
    put_if(out, "biteForce", panel.biteForce);
    put_if(out, "sprintKmh", panel.sprintKmh);
    put_if(out, "bloodLoss", panel.bloodLoss);
    put_if(out, "fracture", panel.fracture);
    return out;
}

OrderedJson write_map_panel(const MapPanel& panel) {
    OrderedJson out = OrderedJson::object();
    out["mapDisabled"] = panel.mapDisabled;
    out["x"] = number_or_null(panel.x);
    out["y"] = number_or_null(panel.y);
    out["headingDeg"] = number_or_null(panel.headingDeg);
    if (panel.viewBox) {
        OrderedJson box = OrderedJson::array();
        for (double v : *panel.viewBox) box.push_back(number(v));
        out["viewBox"] = std::move(box);
    } else {
        out["viewBox"] = nullptr;
    }
    out["pctX"] = number_or_null(panel.pctX);
    out["pctY"] = number_or_null(panel.pctY);
    return out;
}

OrderedJson write_dino_update(const DinoUpdate& update) {
    OrderedJson out = OrderedJson::object();
    out["domain"] = update.domain;
    out["fetchedAtMs"] = update.fetchedAtMs;
    out["player"] = update.player ? write_player_panel(*update.player) : OrderedJson(nullptr);
    out["map"] = update.map ? write_map_panel(*update.map) : OrderedJson(nullptr);
    out["layoutChanged"] = update.layoutChanged;
    out["liveMapAvailable"] = value_or_null(update.liveMapAvailable);
    out["error"] = value_or_null(update.error);
    return out;
}

namespace {

using Writer = base::JsonStreamWriter;

void put_number(Writer& w, const std::optional<double>& value) {
    if (value) {
        w.number(*value);
    } else {
        w.null();
    }
}

template <class T, class Put>
void put_or_null(Writer& w, const std::optional<T>& value, Put put) {
    if (value) {
        put(*value);
    } else {
        w.null();
    }
}

void put_text(Writer& w, const std::optional<std::string>& value) {
    put_or_null(w, value, [&w](const std::string& text) { w.string(text); });
}

void put_flag(Writer& w, const std::optional<bool>& value) {
    put_or_null(w, value, [&w](bool flag) { w.boolean(flag); });
}

void put_stat(Writer& w, const StatValue& value) {
    w.begin_object();
    w.key("raw");
    w.string(value.raw);
    w.key("current");
    put_number(w, value.current);
    w.key("max");
    put_number(w, value.max);
    w.end_object();
}

void put_stat_or_null(Writer& w, const std::optional<StatValue>& value) {
    put_or_null(w, value, [&w](const StatValue& stat) { put_stat(w, stat); });
}

void put_player(Writer& w, const PlayerPanel& panel) {
    w.begin_object();
    w.key("dinoName");
    put_text(w, panel.dinoName);
    w.key("online");
    put_flag(w, panel.online);
    w.key("growth");
    put_text(w, panel.growth);
    w.key("growthPct");
    put_number(w, panel.growthPct);
    w.key("health");
    put_stat_or_null(w, panel.health);
    w.key("hunger");
    put_stat_or_null(w, panel.hunger);
    w.key("thirst");
    put_stat_or_null(w, panel.thirst);
    w.key("primeQuests");
    w.begin_array();
    for (const auto& quest : panel.primeQuests) {
        w.begin_object();
        w.key("text");
        w.string(quest.text);
        if (quest.textVi) {
            w.key("textVi");
            w.string(*quest.textVi);
        }
        w.key("completed");
        w.boolean(quest.completed);
        w.end_object();
    }
    w.end_array();
    if (panel.primeStatus) {
        w.key("primeStatus");
        w.begin_object();
        w.key("state");
        w.string(state_text(panel.primeStatus->state));
        w.key("missing");
        w.begin_array();
        for (const auto& kind : panel.primeStatus->missing) w.string(kind);
        w.end_array();
        w.key("done");
        w.number(panel.primeStatus->done);
        w.key("required");
        w.number(panel.primeStatus->required);
        w.end_object();
    }
    if (panel.stamina) {
        w.key("stamina");
        put_stat(w, *panel.stamina);
    }
    if (panel.nutrition) {
        w.key("nutrition");
        w.begin_object();
        w.key("carb");
        w.number(panel.nutrition->carb);
        w.key("protein");
        w.number(panel.nutrition->protein);
        w.key("lipid");
        w.number(panel.nutrition->lipid);
        w.end_object();
    }
    if (panel.server) {
        w.key("server");
        w.string(*panel.server);
    }
    if (panel.female) {
        w.key("female");
        w.boolean(*panel.female);
    }
    for (const auto& [key, value] : {std::pair{"weightKg", &panel.weightKg}, std::pair{"biteForce", &panel.biteForce},
                                     std::pair{"sprintKmh", &panel.sprintKmh}, std::pair{"bloodLoss", &panel.bloodLoss},
                                     std::pair{"fracture", &panel.fracture}}) {
        if (*value) {
            w.key(key);
            w.number(**value);
        }
    }
    w.end_object();
}

void put_map(Writer& w, const MapPanel& panel) {
    w.begin_object();
    w.key("mapDisabled");
    w.boolean(panel.mapDisabled);
    w.key("x");
    put_number(w, panel.x);
    w.key("y");
    put_number(w, panel.y);
    w.key("headingDeg");
    put_number(w, panel.headingDeg);
    w.key("viewBox");
    if (panel.viewBox) {
        w.begin_array();
        for (double v : *panel.viewBox) w.number(v);
        w.end_array();
    } else {
        w.null();
    }
    w.key("pctX");
    put_number(w, panel.pctX);
    w.key("pctY");
    put_number(w, panel.pctY);
    w.end_object();
}

}  // namespace

std::string write_dino_update_text(const DinoUpdate& update) {
    Writer w(1024, Writer::Layout::Compact);
    w.begin_object();
    w.key("domain");
    w.string(update.domain);
    w.key("fetchedAtMs");
    w.number(update.fetchedAtMs);
    w.key("player");
    put_or_null(w, update.player, [&w](const PlayerPanel& panel) { put_player(w, panel); });
    w.key("map");
    put_or_null(w, update.map, [&w](const MapPanel& panel) { put_map(w, panel); });
    w.key("layoutChanged");
    w.boolean(update.layoutChanged);
    w.key("liveMapAvailable");
    put_flag(w, update.liveMapAvailable);
    w.key("error");
    put_text(w, update.error);
    w.end_object();
    return w.take();
}

StatValue make_stat_value(double current, double max) {
    std::string raw;
    append_stat_text(raw, current);
    raw += " / ";
    append_stat_text(raw, max);
    return StatValue{std::move(raw), current, max};
}

PlayerPanel me_to_player_panel(const OverlayMe& me) {
    PlayerPanel panel;
    panel.dinoName = me.species;
    panel.online = me.online;
    panel.server = me.server;
    panel.female = me.female;
    panel.nutrition = me.nutrition;
    if (me.growth) {
        const double pct = *me.growth <= 1.5 ? *me.growth * 100.0 : *me.growth;
        panel.growthPct = pct;
        panel.growth = fmt::format("{}%", stat_text(round_half_away(pct)));
    }
    auto stat = [](const std::optional<double>& current, const std::optional<double>& max) -> std::optional<StatValue> {
        if (current && max) return make_stat_value(*current, *max);
        return std::nullopt;
    };
    panel.health = stat(me.health, me.maxHealth);
    panel.hunger = stat(me.hunger, me.maxHunger);
    panel.thirst = stat(me.thirst, me.maxThirst);
    panel.stamina = stat(me.stamina, me.maxStamina);
    std::optional<corvanth::SpeciesFigures> figures;
    if (me.species) figures = corvanth::species_key(*me.species);
    if (me.maxHealth) {
        panel.weightKg = me.maxHealth;
    } else if (figures) {
        panel.weightKg = figures->weight_kg;
    }
    if (figures) {
        panel.biteForce = figures->bite_force;
        panel.sprintKmh = figures->sprint_kmh;
    }
    if (me.prime) {
        for (const auto& quest : me.prime->quests) panel.primeQuests.push_back(PrimeQuest{quest.name, std::nullopt, quest.done});
    }
    return panel;
}

std::vector<std::string> pending_quest_kinds(const std::vector<PrimeQuest>& quests) {
    std::vector<std::string> missing;
    for (const char* kind : kQuestKinds) {
        bool covered = false;
        for (const auto& quest : quests) {
            if (quest.completed && quest_kind(quest.text) == std::string_view(kind)) {
                covered = true;
                break;
            }
        }
        if (!covered) missing.emplace_back(kind);
    }
    return missing;
}

std::optional<PrimeStatus> prime_summary(const std::vector<PrimeQuest>& quests, std::optional<double> growth_pct) {
    if (quests.empty()) return std::nullopt;
    PrimeStatus status;
    for (const auto& quest : quests) status.done += quest.completed ? 1 : 0;
    if (status.done >= 5) {
        status.state = PrimeState::Eligible;
    } else if (growth_pct && *growth_pct >= 75.0) {
        status.state = PrimeState::Failed;
    } else {
        status.state = PrimeState::Pending;
        status.missing = pending_quest_kinds(quests);
    }
    return status;
}

std::uint64_t epoch_millis(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace thevorn_overlay_lib::vornpilot
