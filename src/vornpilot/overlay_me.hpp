#pragma once
// The player record of the tracking service's overlay API ("/api/overlay/me"). Nearly every
// value may be missing or null; records are read from objects or from arrays in field order.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct OverlayNutrition {
    double carb = 0.0;
    double protein = 0.0;
    double lipid = 0.0;
    bool operator==(const OverlayNutrition&) const = default;
};

struct OverlayPosition {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> z;
    std::optional<double> yaw;
    bool operator==(const OverlayPosition&) const = default;
};

struct OverlayQuest {
    std::string name;
    bool done = false;
    bool operator==(const OverlayQuest&) const = default;
};

struct OverlayPrime {
    bool eligible = false;
    bool elder = false;
    std::vector<OverlayQuest> quests;
    bool operator==(const OverlayPrime&) const = default;
};

struct OverlayMe {
    bool hasData = false;
    std::optional<std::string> steamId;
    std::optional<std::string> name;
    std::optional<std::string> server;
    std::optional<bool> online;
    std::optional<std::string> species;
    std::optional<bool> female;
    std::optional<double> growth;
    std::optional<double> health;
    std::optional<double> maxHealth;
    std::optional<double> hunger;
    std::optional<double> maxHunger;
    std::optional<double> thirst;
    std::optional<double> maxThirst;
    std::optional<double> stamina;
    std::optional<double> maxStamina;
    std::optional<OverlayNutrition> nutrition;
    std::optional<OverlayPosition> position;
    std::optional<OverlayPrime> prime;
    bool operator==(const OverlayMe&) const = default;
};

// The record, or the reader's text ("invalid type: string \"42\", expected f64",
// "invalid type: null, expected struct OverlayMe").
base::Result<OverlayMe> read_overlay_me(const base::Json& value);

}  // namespace thevorn_overlay_lib::vornpilot
