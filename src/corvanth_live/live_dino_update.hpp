#pragma once
// The platform's live dinosaur as the dino update every dinosaur source publishes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth/species_key.hpp"
#include "vornpilot/dino_update.hpp"

namespace thevorn_overlay_lib::corvanth_live {

// The panel's `server`: the origin's host and port, whatever its scheme ("127.0.0.1:8080" for
// a loopback http origin, the host alone for the https one).
std::string platform_server_name(const std::string& base_url);

// "growth" of the panel: the percentage rounded to a whole number, an exact half to the even
// neighbour ("76%" for 75.5, "74%" for 74.5).
std::string growth_text(double growth_pct);

// What earlier fills worked out from inputs that seldom change between two answers: the stat
// texts, the growth text and the species' figures. Each is used again only for the very inputs
// (the same bits of the same numbers, the same name) it was worked out from. Kept by the one
// source that fills again and again, and used by one fill at a time.
class LiveUpdateMemo {
public:
    static constexpr std::size_t kStats = 4;  // health, hunger, thirst, stamina

    // The text of a stat of `current` and `max`.
    void stat_text(std::size_t stat, vornpilot::StatValue& value, double current, double max);
    // growth_text(pct), into `text`.
    void growth(std::string& text, double pct);
    // corvanth::species_key(name).
    const std::optional<corvanth::SpeciesFigures>& species(std::string_view name);

private:
    struct Stat {
        bool known = false;
        std::uint64_t current_bits = 0;
        std::uint64_t max_bits = 0;
        std::string text;
    };
    std::array<Stat, kStats> stats_;
    bool growth_known_ = false;
    std::uint64_t growth_bits_ = 0;
    std::string growth_text_;
    bool species_known_ = false;
    std::string species_name_;
    std::optional<corvanth::SpeciesFigures> species_figures_;
};

vornpilot::DinoUpdate dino_update_from_live(const corvanth::LiveDinoPayload& payload, const std::string& base_url,
                                            base::WallTime now);
// The same update written into `update`, every field of it set: strings and lists an earlier
// update left there are written over in the room they already have.
// With `memo`, what it kept is used for the inputs it was kept for.
void fill_dino_update_from_live(vornpilot::DinoUpdate& update, const corvanth::LiveDinoPayload& payload,
                                const std::string& base_url, const std::string& server_name, base::WallTime now,
                                LiveUpdateMemo* memo = nullptr);

}  // namespace thevorn_overlay_lib::corvanth_live
