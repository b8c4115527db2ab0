#pragma once
// The one record every dinosaur source ends in, its JSON form for the pages ("dino://update"),
// and the conversion of an overlay-API answer into the player panel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "vornpilot/overlay_me.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct StatValue {
    std::string raw;
    std::optional<double> current;
    std::optional<double> max;
    bool operator==(const StatValue&) const = default;
};

struct PrimeQuest {
    std::string text;
    std::optional<std::string> textVi;
    bool completed = false;
    bool operator==(const PrimeQuest&) const = default;
};

enum class PrimeState { Pending, Eligible, Failed };

struct PrimeStatus {
    PrimeState state = PrimeState::Pending;
    std::vector<std::string> missing;
    std::uint64_t done = 0;
    std::uint64_t required = 5;
    bool operator==(const PrimeStatus&) const = default;
};

struct PlayerPanel {
    std::optional<std::string> dinoName;
    std::optional<bool> online;
    std::optional<std::string> growth;
    std::optional<double> growthPct;
    std::optional<StatValue> health;
    std::optional<StatValue> hunger;
    std::optional<StatValue> thirst;
    std::vector<PrimeQuest> primeQuests;
    std::optional<PrimeStatus> primeStatus;
    std::optional<StatValue> stamina;
    std::optional<OverlayNutrition> nutrition;
    std::optional<std::string> server;
    std::optional<bool> female;
    std::optional<double> weightKg;
    std::optional<double> biteForce;
    std::optional<double> sprintKmh;
    std::optional<double> bloodLoss;
    std::optional<double> fracture;
    bool operator==(const PlayerPanel&) const = default;
};

struct MapPanel {
    bool mapDisabled = false;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> headingDeg;
    std::optional<std::vector<double>> viewBox;
    std::optional<double> pctX;
    std::optional<double> pctY;
    bool operator==(const MapPanel&) const = default;
};

struct DinoUpdate {
    std::string domain;
    std::uint64_t fetchedAtMs = 0;
    std::optional<PlayerPanel> player;
    std::optional<MapPanel> map;
    bool layoutChanged = false;
    std::optional<bool> liveMapAvailable;
    std::optional<std::string> error;
    bool operator==(const DinoUpdate&) const = default;
};

// Keys in declared order; a number that is not finite is written as null.
base::OrderedJson write_stat_value(const StatValue& value);
base::OrderedJson write_player_panel(const PlayerPanel& panel);
base::OrderedJson write_map_panel(const MapPanel& panel);
base::OrderedJson write_dino_update(const DinoUpdate& update);
// The same record as compact JSON text, written directly (the bytes of base::to_compact_json of
// write_dino_update): the event carries it without a tree being built for every update.
std::string write_dino_update_text(const DinoUpdate& update);
// The player panel's part of that text alone, written into `into` (whose room is used first).
void write_player_panel_text(std::string& into, const PlayerPanel& panel);
// The update's text with its player panel's part already written: write_player_panel_text of
// the update's panel, or of one for which writes_same_text holds.
std::string write_dino_update_text(const DinoUpdate& update, std::string_view player_text);
// Whether two panels are written as the same text: equal, with numbers of the same bits (-0.0
// and 0.0 are written apart, and a NaN equals no number).
bool writes_same_text(const PlayerPanel& a, const PlayerPanel& b);

// "600 / 1200", "333.3 / 1000": each side rounded to one decimal, whole values without one.
StatValue make_stat_value(double current, double max);
// The same written into `value`, whose text keeps its room.
void set_stat_value(StatValue& value, double current, double max);

PlayerPanel me_to_player_panel(const OverlayMe& me);

// The quest kinds, in table order, that no completed quest covers.
std::vector<std::string> pending_quest_kinds(const std::vector<PrimeQuest>& quests);
std::optional<PrimeStatus> prime_summary(const std::vector<PrimeQuest>& quests, std::optional<double> growth_pct);

// Milliseconds since 1970 of a wall time; 0 before 1970.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point when);

}  // namespace thevorn_overlay_lib::vornpilot
