/*
 * Turns tracking records into player panels and writes updates as JSON, once as a tree
 * (write_dino_update) and once straight into a string (write_dino_update_text). The two writers
 * have to agree on the order of keys, on which keys are left out and on how numbers are laid out,
 * so a change to one belongs in the other. A panel's text can be written apart with
 * write_player_panel_text and handed in again for later updates, with writes_same_text deciding
 * whether it still fits. The remaining functions derive the stat texts, the growth percentage and
 * the prime quest state that the panel carries.
 */
#include "vornpilot/dino_update.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "corvanth/species_key.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

using base::OrderedJson;

// JSON has no way to write NaN or infinity, so such a value becomes null.
OrderedJson number(double value) { return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr); }

OrderedJson number_or_null(const std::optional<double>& value) { return value ? number(*value) : OrderedJson(nullptr); }

template <class T>
OrderedJson value_or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// An absent value leaves the key out altogether, where number_or_null would keep it with null. A
// value that is there but not finite still gives the key, with null.
void put_if(OrderedJson& out, const char* key, const std::optional<double>& value) {
    if (value) out[key] = number(*value);
}

double round_half_away(double value) { return std::round(value); }

// Appends the value rounded to one decimal, a whole value without it (the text of a stat).
void append_stat_text(std::string& out, double value) {
    // Works in tenths: 12.34 becomes 123.4, then 123, then 12.3, while 99.96 becomes 1000 tenths
    // and so 100, written without a decimal. A value so large that ten times it overflows turns
    // infinite and is caught below.
    const double rounded = round_half_away(value * 10.0) / 10.0;
    std::array<char, 48> buffer{};
    char* const first = buffer.data();
    char* const last = buffer.data() + buffer.size();
    // Has to come before the test for a whole value, since the floor of infinity is infinity and
    // would pass it.
    if (!std::isfinite(rounded)) {
        if (std::signbit(rounded)) out.push_back('-');
        out += std::isnan(rounded) ? "nan" : "inf";
        return;
    }
    if (std::floor(rounded) == rounded) {
        // As a double this literal is 2 to the 63rd, one more than the largest int64. The >= test
        // therefore keeps out each value that the cast could not hold, and larger figures are
        // written as the nearest limit.
        constexpr double kMax = 9223372036854775807.0;
        std::int64_t whole = 0;
        if (rounded >= kMax) {
            whole = std::numeric_limits<std::int64_t>::max();
        } else if (rounded <= -kMax) {
            whole = std::numeric_limits<std::int64_t>::min();
        } else {
            // Negative zero loses its sign here: -0.04 rounds to -0.0 and is written as 0.
            whole = static_cast<std::int64_t>(rounded);
        }
        out.append(first, std::to_chars(first, last, whole).ptr);
        return;
    }
    // Only a value with a fraction gets this far. Such a double is below 2 to the 52nd in size, so
    // the buffer has room to spare.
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

// The order here is the order of the missing list. Each entry has to be spelled as quest_kind
// returns it, or that kind could never count as covered.
constexpr const char* kQuestKinds[] = {"infertile", "spasms", "diet", "migration", "patrol", "sanctuary"};

// Looks for parts of words in the lower-case text, and the first match wins, so a text naming both
// sanctuary and migration counts as sanctuary. The returned views point at literals and so outlive
// the local copy.
std::optional<std::string_view> quest_kind(std::string_view text) {
    const std::string lower = base::ascii_lower(text);
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (has("infertil")) return "infertile";
    if (has("spasm")) return "spasms";
    if (has("diet")) return "diet";
    if (has("sanctuary")) return "sanctuary";
    if (has("patrol")) return "patrol";
    // A text such as "Mass Migration" stays without a kind, so completing it does not cover
    // migration.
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

// The keys up to primeQuests are always there, with null for an absent value and an empty array
// for no quests. From primeStatus on, an absent value leaves its key out. put_player must keep the
// same keys in the same order.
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

// Each key is always written, with null for an absent value, unlike the optional tail of the
// player panel.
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

// The event's text is written straight into one string: the fixed parts (keys with their quotes,
// colons, brackets and commas) go in as whole literal pieces, only the values are formatted, with
// the writers' own string escaping and number layout so the bytes are those of the tree written.
class DinoText {
public:
    // The size is only an estimate that saves growing later: room() checks each write and enlarges
    // the buffer when the estimate was too small.
    explicit DinoText(std::size_t expected_size) { grow(expected_size); }
    // Written into `buffer`, whose room is used first.
    DinoText(std::string buffer, std::size_t expected_size) : out_(std::move(buffer)) {
        // size_ starts at 0, so the old text is overwritten and only its memory is used. Taking
        // the whole capacity as the length lets a text longer than the estimate fill that memory
        // before anything is allocated.
        grow(std::max(expected_size, out_.capacity()));
    }

    // Inlined, so that a literal piece is a copy of a known size.
    [[gnu::always_inline]] DinoText& piece(std::string_view fixed) {
        // The pointer from room() holds only until the buffer next grows, so the bytes are copied
        // at once and counted afterwards.
        std::memcpy(room(fixed.size()), fixed.data(), fixed.size());
        size_ += fixed.size();
        return *this;
    }
    DinoText& text(std::string_view value) {
        // A text that needs no escaping is copied straight between two quotes, so 5 bytes take 7.
        // One that does goes through scratch_, a member so that its memory can serve the next such
        // text.
        if (!base::json_text_is_plain(value)) {
            scratch_.clear();
            base::append_json_string(scratch_, value);
            return piece(scratch_);
        }
        char* const to = room(value.size() + 2);
        to[0] = '"';
        std::memcpy(to + 1, value.data(), value.size());
        to[value.size() + 1] = '"';
        size_ += value.size() + 2;
        return *this;
    }
    DinoText& text_or_null(const std::optional<std::string>& value) { return value ? text(*value) : null(); }
    DinoText& number(double value) {
        // Room for the longest number is asked for first, then only the bytes up to the returned
        // end are counted; the rest is free for the next piece.
        char* const to = room(base::kJsonNumberRoom);
        size_ += static_cast<std::size_t>(base::write_json_number(to, value) - to);
        return *this;
    }
    DinoText& number_or_null(const std::optional<double>& value) { return value ? number(*value) : null(); }
    // The argument has to be a double or exactly this unsigned type: a plain int converts equally
    // well to both overloads and would not compile.
    DinoText& number(std::uint64_t value) {
        constexpr std::size_t kLongest = 20;  // "18446744073709551615"
        char* const to = room(kLongest);
        size_ += static_cast<std::size_t>(std::to_chars(to, to + kLongest, value).ptr - to);
        return *this;
    }
    DinoText& flag(bool value) { return piece(value ? std::string_view("true") : std::string_view("false")); }
    DinoText& flag_or_null(const std::optional<bool>& value) { return value ? flag(*value) : null(); }
    DinoText& null() { return piece("null"); }

    // Cuts off the room that was reserved but not filled. size_ is not set back, so the writer is
    // finished after this call.
    std::string take() {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    // Where `bytes` more bytes go; the buffer is sized ahead and only counted bytes are kept.
    [[gnu::always_inline]] char* room(std::size_t bytes) {
        // size_ stays within the buffer's length while writing, so the subtraction cannot wrap.
        if (out_.size() - size_ < bytes) [[unlikely]] {
            // At least doubling keeps the number of growths small, and a long piece gets all it
            // needs: with 100 of 100 bytes filled and 300 more wanted, the new size is 400.
            grow(std::max(size_ + bytes, out_.size() * 2));
        }
        return out_.data() + size_;
    }
    // Larger without clearing: every byte below size_ is written before take() keeps it.
    [[gnu::noinline]] void grow(std::size_t size) {
        out_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    }

    // Its length is the room reserved, not the length of the text, which is the first size_ bytes.
    std::string out_;
    std::size_t size_ = 0;
    std::string scratch_;  // a string that needs escaping
};

void put_stat(DinoText& out, const StatValue& value) {
    out.piece(R"({"raw":)").text(value.raw).piece(R"(,"current":)").number_or_null(value.current);
    out.piece(R"(,"max":)").number_or_null(value.max).piece("}");
}

void put_stat_or_null(DinoText& out, const std::optional<StatValue>& value) {
    if (value) {
        put_stat(out, *value);
    } else {
        out.null();
    }
}

// The text form of write_player_panel. Each piece after the first carries the comma in front of
// its key; since dinoName is always written, an optional key need not ask what came before it.
void put_player(DinoText& out, const PlayerPanel& panel) {
    out.piece(R"({"dinoName":)").text_or_null(panel.dinoName);
    out.piece(R"(,"online":)").flag_or_null(panel.online);
    out.piece(R"(,"growth":)").text_or_null(panel.growth);
    out.piece(R"(,"growthPct":)").number_or_null(panel.growthPct);
    out.piece(R"(,"health":)");
    put_stat_or_null(out, panel.health);
    out.piece(R"(,"hunger":)");
    put_stat_or_null(out, panel.hunger);
    out.piece(R"(,"thirst":)");
    put_stat_or_null(out, panel.thirst);
    out.piece(R"(,"primeQuests":[)");
    bool first = true;
    for (const auto& quest : panel.primeQuests) {
        out.piece(first ? std::string_view(R"({"text":)") : std::string_view(R"(,{"text":)")).text(quest.text);
        first = false;
        if (quest.textVi) out.piece(R"(,"textVi":)").text(*quest.textVi);
        out.piece(quest.completed ? std::string_view(R"(,"completed":true})") : std::string_view(R"(,"completed":false})"));
    }
    out.piece("]");
    if (const auto& status = panel.primeStatus) {
        out.piece(R"(,"primeStatus":{"state":)").text(std::string_view(state_text(status->state))).piece(R"(,"missing":[)");
        // Set back for the second list: after a quest it is false, and the missing kinds would
        // begin with a comma.
        first = true;
        for (const auto& kind : status->missing) {
            if (!first) out.piece(",");
            first = false;
            out.text(kind);
        }
        out.piece(R"(],"done":)").number(status->done).piece(R"(,"required":)").number(status->required).piece("}");
    }
    if (panel.stamina) {
        out.piece(R"(,"stamina":)");
        put_stat(out, *panel.stamina);
    }
    if (const auto& nutrition = panel.nutrition) {
        out.piece(R"(,"nutrition":{"carb":)").number(nutrition->carb);
        out.piece(R"(,"protein":)").number(nutrition->protein);
        out.piece(R"(,"lipid":)").number(nutrition->lipid).piece("}");
    }
    if (panel.server) out.piece(R"(,"server":)").text(*panel.server);
    if (panel.female) out.piece(R"(,"female":)").flag(*panel.female);
    if (panel.weightKg) out.piece(R"(,"weightKg":)").number(*panel.weightKg);
    if (panel.biteForce) out.piece(R"(,"biteForce":)").number(*panel.biteForce);
    if (panel.sprintKmh) out.piece(R"(,"sprintKmh":)").number(*panel.sprintKmh);
    if (panel.bloodLoss) out.piece(R"(,"bloodLoss":)").number(*panel.bloodLoss);
    if (panel.fracture) out.piece(R"(,"fracture":)").number(*panel.fracture);
    out.piece("}");
}

void put_map(DinoText& out, const MapPanel& panel) {
    out.piece(R"({"mapDisabled":)").flag(panel.mapDisabled);
    out.piece(R"(,"x":)").number_or_null(panel.x);
    out.piece(R"(,"y":)").number_or_null(panel.y);
    out.piece(R"(,"headingDeg":)").number_or_null(panel.headingDeg);
    out.piece(R"(,"viewBox":)");
    if (panel.viewBox) {
        out.piece("[");
        bool first = true;
        for (const double v : *panel.viewBox) {
            if (!first) out.piece(",");
            first = false;
            out.number(v);
        }
        out.piece("]");
    } else {
        out.null();
    }
    out.piece(R"(,"pctX":)").number_or_null(panel.pctX);
    out.piece(R"(,"pctY":)").number_or_null(panel.pctY).piece("}");
}

// Room for a player panel's text at once: its fixed parts and numbers with its texts.
std::size_t expected_player_size(const PlayerPanel& panel) {
    // The fixed figure covers keys and numbers. Each quest adds 40 beside its text, and a second
    // text adds 12 with its own length, so texts of 20 and 25 bytes add 97. Lengths are counted
    // before escaping; room() makes up for what is lacking.
    std::size_t size = 768;
    for (const auto& quest : panel.primeQuests) {
        size += 40 + quest.text.size() + (quest.textVi ? quest.textVi->size() + 12 : 0);
    }
    if (panel.primeStatus) size += 16 * panel.primeStatus->missing.size();
    size += panel.dinoName ? panel.dinoName->size() : 0;
    size += panel.server ? panel.server->size() : 0;
    return size;
}

// Room for the text at once: the fixed parts and numbers of a full update with its texts.
std::size_t expected_text_size(const DinoUpdate& update, std::optional<std::size_t> player_size) {
    std::size_t size = 256 + update.domain.size() + (update.error ? update.error->size() : 0);
    if (player_size) {
        size += *player_size;
    } else if (update.player) {
        size += expected_player_size(*update.player);
    }
    if (update.map && update.map->viewBox) size += 24 * update.map->viewBox->size();
    return size;
}

// The update's text; the player panel's as given when it is written already.
std::string write_update(const DinoUpdate& update, std::optional<std::string_view> player_text) {
    DinoText out(expected_text_size(update, player_text ? std::optional(player_text->size()) : std::nullopt));
    out.piece(R"({"domain":)").text(update.domain);
    out.piece(R"(,"fetchedAtMs":)").number(update.fetchedAtMs);
    out.piece(R"(,"player":)");
    // A given text goes in as it is and update.player is not looked at, so the caller must pass
    // one whole JSON value that fits this update's panel.
    if (player_text) {
        out.piece(*player_text);
    } else if (update.player) {
        put_player(out, *update.player);
    } else {
        out.null();
    }
    out.piece(R"(,"map":)");
    if (update.map) {
        put_map(out, *update.map);
    } else {
        out.null();
    }
    out.piece(R"(,"layoutChanged":)").flag(update.layoutChanged);
    out.piece(R"(,"liveMapAvailable":)").flag_or_null(update.liveMapAvailable);
    out.piece(R"(,"error":)").text_or_null(update.error).piece("}");
    return out.take();
}

// Plain == would not do for comparing texts: 0.0 equals -0.0 though the two can be written
// differently, and a NaN is unequal to itself, which would have an unchanged panel written again
// each time.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// raw is compared as well, since the same numbers can come with a different text.
bool same_text(const StatValue& a, const StatValue& b) {
    return a.raw == b.raw && same_bits(a.current, b.current) && same_bits(a.max, b.max);
}

bool same_text(const std::optional<StatValue>& a, const std::optional<StatValue>& b) {
    return a.has_value() == b.has_value() && (!a || same_text(*a, *b));
}

bool same_text(const std::optional<OverlayNutrition>& a, const std::optional<OverlayNutrition>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (same_bits(a->carb, b->carb) && same_bits(a->protein, b->protein) && same_bits(a->lipid, b->lipid)));
}

}  // namespace

std::string write_dino_update_text(const DinoUpdate& update) { return write_update(update, std::nullopt); }

std::string write_dino_update_text(const DinoUpdate& update, std::string_view player_text) {
    return write_update(update, player_text);
}

// The string is moved into the writer and back, so a caller that keeps it, as DinoBoard does,
// reuses one buffer from panel to panel. Its former text is lost.
void write_player_panel_text(std::string& into, const PlayerPanel& panel) {
    DinoText out(std::move(into), expected_player_size(panel));
    put_player(out, panel);
    into = out.take();
}

// Every field of the panel: one added to it is written, so it is compared here too.
static_assert(sizeof(PlayerPanel) == 632, "a field added to PlayerPanel must be compared in writes_same_text");

// On true, DinoBoard keeps the text it has, so an overlooked difference would send old figures,
// while a needless false costs only one more writing. primeStatus takes part, so it must be
// settled on both panels beforehand.
bool writes_same_text(const PlayerPanel& a, const PlayerPanel& b) {
    return a.dinoName == b.dinoName && a.online == b.online && a.growth == b.growth &&
           same_bits(a.growthPct, b.growthPct) && same_text(a.health, b.health) && same_text(a.hunger, b.hunger) &&
           same_text(a.thirst, b.thirst) && a.primeQuests == b.primeQuests && a.primeStatus == b.primeStatus &&
           same_text(a.stamina, b.stamina) && same_text(a.nutrition, b.nutrition) && a.server == b.server &&
           a.female == b.female && same_bits(a.weightKg, b.weightKg) && same_bits(a.biteForce, b.biteForce) &&
           same_bits(a.sprintKmh, b.sprintKmh) && same_bits(a.bloodLoss, b.bloodLoss) &&
           same_bits(a.fracture, b.fracture);
}

StatValue make_stat_value(double current, double max) {
    StatValue value;
    set_stat_value(value, current, max);
    return value;
}

// Only the text is rounded: 87.46 of 100 gives "87.5 / 100" in raw, while current keeps 87.46.
void set_stat_value(StatValue& value, double current, double max) {
    // Always written: a value of the same numbers may hold a page's own text of them.
    value.raw.clear();
    append_stat_text(value.raw, current);
    value.raw += " / ";
    append_stat_text(value.raw, max);
    value.current = current;
    value.max = max;
}

// primeStatus stays empty here, because DinoBoard::publish works it out from primeQuests and
// growthPct. bloodLoss and fracture are not filled from this record either, so their keys are left
// out of the text.
PlayerPanel me_to_player_panel(const OverlayMe& me) {
    PlayerPanel panel;
    panel.dinoName = me.species;
    panel.online = me.online;
    panel.server = me.server;
    panel.female = me.female;
    panel.nutrition = me.nutrition;
    if (me.growth) {
        // Up to 1.5 the growth is taken as a fraction, above that as a percentage already: 0.746
        // gives 74.6, 1.02 gives 102 and 60 stays 60.
        const double pct = *me.growth <= 1.5 ? *me.growth * 100.0 : *me.growth;
        panel.growthPct = pct;
        // The text is rounded to a whole number but growthPct is not, so 74.6 reads "75%" while
        // prime_summary still sees a growth below its limit of 75.
        panel.growth = fmt::format("{}%", stat_text(round_half_away(pct)));
    }
    auto stat = [](const std::optional<double>& current, const std::optional<double>& max) -> std::optional<StatValue> {
        // Half a pair is not shown: without both the current value and the maximum the whole stat
        // is absent.
        if (current && max) return make_stat_value(*current, *max);
        return std::nullopt;
    };
    panel.health = stat(me.health, me.maxHealth);
    panel.hunger = stat(me.hunger, me.maxHunger);
    panel.thirst = stat(me.thirst, me.maxThirst);
    panel.stamina = stat(me.stamina, me.maxStamina);
    std::optional<corvanth::SpeciesFigures> figures;
    if (me.species) figures = corvanth::species_key(*me.species);
    // The record's own maximum health comes first as the weight; the species figure only stands in
    // when there is none.
    if (me.maxHealth) {
        panel.weightKg = me.maxHealth;
    } else if (figures) {
        panel.weightKg = figures->weight_kg;
    }
    // These two have no other source here, so a record without a species leaves both absent.
    if (figures) {
        panel.biteForce = figures->bite_force;
        panel.sprintKmh = figures->sprint_kmh;
    }
    if (me.prime) {
        // The record brings no second text, so textVi stays empty and its key is not written.
        for (const auto& quest : me.prime->quests) panel.primeQuests.push_back(PrimeQuest{quest.name, std::nullopt, quest.done});
    }
    return panel;
}

// Gives the kinds that no completed quest covers, in the order of kQuestKinds. A kind that is not
// in the list at all counts as missing too: with a completed diet quest and an open patrol quest,
// the result is the five kinds other than diet.
std::vector<std::string> pending_quest_kinds(const std::vector<PrimeQuest>& quests) {
    std::vector<std::string> missing;
    for (const char* kind : kQuestKinds) {
        bool covered = false;
        for (const auto& quest : quests) {
            // A quest without a known kind gives an empty optional, which equals no kind and so
            // covers nothing.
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
    // Without quests there is nothing to judge, so there is no status at all rather than a pending
    // one.
    if (quests.empty()) return std::nullopt;
    PrimeStatus status;
    // Counts each completed quest, also one without a known kind or a second one of the same kind,
    // so done and the length of missing need not add up to six.
    for (const auto& quest : quests) status.done += quest.completed ? 1 : 0;
    // Tested before the growth, so five done are eligible at any growth. Four done are failed at
    // 75 and pending at 74.6 or when the growth is unknown. Only a pending status lists what is
    // missing.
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
    // A time before 1970 gives 0, as converting a negative count to unsigned would wrap to a huge
    // one.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace thevorn_overlay_lib::vornpilot
