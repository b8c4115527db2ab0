#pragma once
// The one world the demo's fakes describe: one player, the platform's guild member, who is also
// the tracking service's player and the user the map rooms know; and the one dinosaur that
// player plays, which the platform's live paths and the tracking service's overlay API report
// alike at the same moment of the world's clock. Fakes started as separate programs share the
// clock by starting it at the same wall-clock instant.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace thevorn_fakes::demo_world {

inline constexpr const char* kPlayerName = "Ostrel Rider";
inline constexpr const char* kSteamId = "76561198000000001";
inline constexpr const char* kDiscordId = "100000000000000001";
inline constexpr const char* kServer = "Ostrel EU 1";

// The ten prime conditions in the platform's order ("cond1" .. "cond10").
inline constexpr std::array<const char*, 10> kPrimeConditions = {
    "Visit a Sanctuary as a juvenile", "Get nested in", "Get perfect diet (1% of each)", "Visit Mass Migration zone",
    "Visit 2 Migration zones",         "Visit 4 Patrol zones", "Never be Infertile", "Never get Muscle spasms",
    "Raise children to Subadult",      "Be a Hypsi, Troodon, Beipi, Dryo or Deino",
};

struct Dinosaur {
    const char* species = "Tyrannosaurus";
    const char* class_path = "BP_Tyrannosaurus_C";
    bool female = true;
    double growth = 0;  // 1 is fully grown
    // Fractions of the maxima below.
    double health = 0.92;
    double stamina = 0.75;
    double hunger = 0.6;
    double thirst = 0.55;
    double blood = 1.0;
    double max_health = 4200;
    double max_stamina = 100;
    double max_hunger = 300;
    double max_thirst = 200;
    // Nutrient levels on the hunger scale (40 %, 80 % and 50 % of the maximum hunger).
    double carb = 120;
    double protein = 240;
    double lipid = 150;
    std::array<bool, 10> prime{};
    // Game centimetres ("Lat" is the game's X, "Long" its Y) and the direction of travel.
    double game_x = 0;
    double game_y = 0;
    double z = 1200;
    double heading_deg = 0;
};

// The dinosaur `seconds` into the world: it starts at 40 % growth where the demo replay starts
// and grows half a percent a second (45 % after 10 s, 70 % after 60 s, 87 % after 94 s), walks a
// circle of 250 m once every four minutes, and meets one more prime condition every 12 s (the
// fifth at 70 % growth, before 75 %, where a dinosaur with fewer than five reads as failed).
Dinosaur dinosaur_at(double seconds);

// Seconds since the world began: since the clock was made, since a wall-clock start when one is
// set, or a fixed reading a test sets.
class WorldClock {
public:
    void set_start_ms(std::int64_t since_epoch_ms);
    void set_fixed(std::optional<double> seconds);
    double seconds() const;

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
    std::optional<std::int64_t> start_ms_;
    std::optional<double> fixed_;
};

}  // namespace thevorn_fakes::demo_world
