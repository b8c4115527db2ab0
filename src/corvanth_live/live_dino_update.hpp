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

// What the player panel of an update is filled from: the same inputs (numbers to the bit) give
// the same panel for the same server name. Kept by a source to tell whether its next panel is
// the one it published.
class PanelInputs {
public:
    // Whether `payload` gives the panel these were kept from; never when it has no dinosaur.
    bool same_as(const corvanth::LiveDinoPayload& payload) const;
    // Keeps those of `payload` (forgets them when it has no dinosaur).
    void keep(const corvanth::LiveDinoPayload& payload);

private:
    static constexpr std::size_t kNumbers = 14;
    using Numbers = std::array<std::optional<std::uint64_t>, kNumbers>;
    static Numbers numbers_of(const corvanth::LiveDinoPayload& payload);

    bool known_ = false;
    bool in_game_ = false;
    std::optional<std::string> name_;
    std::optional<bool> female_;
    std::optional<std::array<bool, 10>> prime_;
    Numbers numbers_{};
};

vornpilot::DinoUpdate dino_update_from_live(const corvanth::LiveDinoPayload& payload, const std::string& base_url,
                                            base::WallTime now);
// The same update written into `update`, every field of it set: strings and lists an earlier
// update left there are written over in the room they already have. With `memo`, what it kept
// is used for the inputs it was kept for.
void fill_dino_update_from_live(vornpilot::DinoUpdate& update, const corvanth::LiveDinoPayload& payload,
                                const std::string& base_url, const std::string& server_name, base::WallTime now,
                                LiveUpdateMemo* memo = nullptr);
// The fields beside the player panel alone (domain, time, map, layout, error), as the fill sets
// them.
void fill_dino_update_beside_panel(vornpilot::DinoUpdate& update, const corvanth::LiveDinoPayload& payload,
                                   const std::string& base_url, base::WallTime now);

}  // namespace thevorn_overlay_lib::corvanth_live
