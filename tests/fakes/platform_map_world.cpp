/*
 * Computes a moving demo world for the map's JSON paths. is_map_world_path tells whether a path
 * belongs here, and map_world_answer builds its body; the two lists of paths must stay in step.
 * Nothing is stored: positions, phases and percentages follow from the elapsed time and the given
 * clock, so equal arguments give equal answers. The disabled flag empties the portals and
 * bounties, clears "enabled" for the territories and marks the AI list as stale, but friends and
 * clan members ignore it.
 */
#include "platform_map_world.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

// Both values are lengths on a flat plane and not degrees, so offsets can be added to them
// directly.
struct WorldPoint {
    double lat;
    double lon;
};

// Points on the demo walk (game centimetres, "Lat" and "Long" of the position text).
constexpr std::array<WorldPoint, 6> kWalk{{
    {279339.977, -347407.075},
    {195511.121, -396018.399},
    {95511.075, -361984.798},
    {33976.480, -272946.413},
    {-141981.061, -219655.472},
    {-172830.093, -146380.569},
}};

// One lap of the phases of the war, 20 s each.
constexpr std::array<const char*, 5> kPhases{"holding", "entry_window", "pvp_locked", "under_attack", "cooldown"};
// Five phases of this length make a lap of 100 seconds.
constexpr long long kPhaseMs = 20'000;

WorldPoint circling(WorldPoint centre, double radius_cm, double seconds, double period_s, double phase) {
    const double angle = 2 * std::numbers::pi * (seconds / period_s) + phase;
    return {centre.lat + radius_cm * std::cos(angle), centre.lon + radius_cm * std::sin(angle)};
}

Ordered clan(const char* id, const char* tag, const char* name, const char* color) {
    return Ordered{{"id", id}, {"tag", tag}, {"name", name}, {"color", color}};
}

// When disabled, the list stays complete and only the outer "enabled" turns false. "radiusM" is in
// metres while the centres are in centimetres, so 320 covers 32,000 units of lat or long.
Ordered territories(bool disabled, double seconds) {
    // Rises 2.5 points a second and wraps every 40 seconds: at 50 seconds 125 becomes 25.
    const double pct = std::fmod(seconds * 2.5, 100.0);
    Ordered list = Ordered::array();
    // The demo walk crosses "Paso del Río".
    list.push_back(Ordered{{"id", "t-rio"},
                           {"name", "Paso del Río"},
                           {"lat", kWalk[2].lat},
                           {"long", kWalk[2].lon},
                           {"radiusM", 320},
                           {"enabled", true},
                           {"owner", clan("c-rx", "RX", "Raptores", "#f4bd55")},
                           {"capturing", Ordered{{"clanId", "c-rj"}, {"name", "Rojos"}, {"pct", pct}}},
                           {"contested", true}});
    // A zone nobody holds: the owner and capturing keys are present but null.
    list.push_back(Ordered{{"id", "t-alto"},
                           {"name", "Cumbre Alta"},
                           {"lat", kWalk[4].lat},
                           {"long", kWalk[4].lon},
                           {"radiusM", 250},
                           {"enabled", true},
                           {"owner", nullptr},
                           {"capturing", nullptr},
                           {"contested", false}});
    // A zone that is off by itself while the system is on. It has no owner, capturing or contested
    // keys at all.
    list.push_back(Ordered{{"id", "t-off"},
                           {"name", "Zona cerrada"},
                           {"lat", kWalk[0].lat},
                           {"long", kWalk[0].lon},
                           {"radiusM", 200},
                           {"enabled", false}});
    return Ordered{{"enabled", !disabled}, {"territories", list}};
}

Ordered territory_rules(bool disabled) {
    const Ordered rewards{{"everyMin", 15}, {"xp", 40}, {"bank", 120}, {"member", 5}};
    // Zones are keyed by the title in lower case without accents, and not by the territory id
    // "t-rio". Only this zone has rules of its own.
    Ordered zones{{"paso del rio",
                   {{"title", "Paso del Río"},
                    {"clanRequired", true},
                    {"perClan", "hasta 6 miembros"},
                    {"maxPerClan", 2},
                    {"rewards", rewards},
                    {"bonusPercent", 25},
                    {"allSpecies", false},
                    {"groups", Ordered::array({Ordered{{"label", "Grandes"},
                                                       {"species", Ordered::array({Ordered{{"name", "Tyrannosaurus"}, {"cap", 1}},
                                                                                   Ordered{{"name", "Triceratops"}, {"cap", 2}}})}}})}}}};
    return Ordered{{"enabled", !disabled},
                   {"zones", zones},
                   {"defaultRewards", rewards},
                   {"windowSeconds", 90},
                   {"cooldownMinutes", 10}};
}

// Turns elapsed time into a phase. At 45,000 ms, 45,000 / 20,000 gives index 2, "pvp_locked",
// which began 5,000 ms ago and ends 15,000 ms from now. Elapsed time must not be negative, or the
// index would fall outside the array.
Ordered territory_war(bool disabled, long long elapsed_ms, long long now_ms) {
    const long long lap = elapsed_ms / kPhaseMs;
    const char* phase = kPhases[static_cast<std::size_t>(lap % static_cast<long long>(kPhases.size()))];
    const long long phase_end = now_ms + (kPhaseMs - elapsed_ms % kPhaseMs);
    // The phase is wrapped in std::string because comparing two const char* values would compare
    // addresses and not text.
    const bool attacked = std::string(phase) == "under_attack" || std::string(phase) == "pvp_locked";
    const std::string name(phase);
    // Only "entry_window" and "cooldown" carry an end time, and the attack start is null outside
    // the two attacked phases. Each species' "remaining" is its cap minus its count, and the caps
    // are the ones territory_rules gives. "pct" is a whole number from 0 to 100, one step a
    // second.
    Ordered rio{{"id", "t-rio"},
                {"name", "Paso del Río"},
                {"phase", phase},
                {"until", name == "entry_window" || name == "cooldown" ? Ordered(phase_end) : Ordered()},
                {"members", name == "cooldown" ? 0 : 2},
                {"underAttack", attacked},
                {"attackStartedAt", attacked ? Ordered(now_ms - elapsed_ms % kPhaseMs) : Ordered()},
                {"attackers", attacked ? Ordered::array({Ordered{{"members", 3}}}) : Ordered::array()},
                {"owner", clan("c-rx", "RX", "Raptores", "#f4bd55")},
                {"capturing", Ordered{{"id", "c-rj"}, {"tag", "RJ"}, {"name", "Rojos"}, {"pct", static_cast<double>((elapsed_ms / 1000) % 101)}}},
                {"species", Ordered::array({Ordered{{"key", "triceratops"}, {"count", 2}, {"cap", 2}, {"remaining", 0}},
                                            Ordered{{"key", "tyrannosaurus"}, {"count", 0}, {"cap", 1}, {"remaining", 1}}})}};
    return Ordered{{"enabled", !disabled},
                   {"clanId", "c-rx"},
                   {"serverNow", now_ms},
                   {"at", now_ms},
                   {"territories", Ordered::array({rio})}};
}

Ordered ai_live(bool disabled, double seconds) {
    static constexpr std::array<const char*, 4> kSpecies{"Tyrannosaurus", "Triceratops", "Deinosuchus", "Stegosaurus"};
    Ordered ai = Ordered::array();
    for (std::size_t i = 0; i < kWalk.size(); ++i) {
        // Each animal circles its own walk point with a wider, slower circle and another starting
        // angle, so they do not move in step: the first uses 9,000 cm and 60 seconds, the last
        // 16,500 cm and 95 seconds.
        const auto at = circling(kWalk[i], 9000 + 1500.0 * static_cast<double>(i), seconds, 60 + 7.0 * static_cast<double>(i),
                                 static_cast<double>(i));
        // There are six points and four species, so the list wraps and "ai-4" is a Tyrannosaurus
        // again.
        ai.push_back(Ordered{{"id", "ai-" + std::to_string(i)}, {"species", kSpecies[i % kSpecies.size()]}, {"lat", at.lat}, {"long", at.lon}});
    }
    return Ordered{{"stale", disabled}, {"ai", ai}};
}

}  // namespace

// Compares whole paths, so a query string or a trailing slash would not match.
bool is_map_world_path(const std::string& path) {
    return path == "/api/public/chaos-portals" || path == "/api/manada/map" || path == "/api/me/clans/map" ||
           path == "/api/public/ai-live" || path == "/api/public/bounties" || path == "/api/public/territories" ||
           path == "/api/public/territory-rules" || path == "/api/me/territory-war";
}

nlohmann::ordered_json map_world_answer(const std::string& path, std::chrono::milliseconds elapsed, long long now_ms,
                                        bool disabled) {
    const long long ms = elapsed.count();
    const double seconds = static_cast<double>(ms) / 1000.0;
    if (path == "/api/public/chaos-portals") {
        // The array is created before the check, so a disabled world answers [] and not a missing
        // key.
        Ordered portals = Ordered::array();
        if (!disabled) {
            portals.push_back(Ordered{{"id", "cp-1"}, {"name", "Grieta del Este"}, {"lat", kWalk[1].lat + 20000}, {"long", kWalk[1].lon}});
            // A second portal opens for half of every minute.
            if (ms % 60'000 < 30'000) {
                portals.push_back(Ordered{{"id", "cp-2"}, {"name", "Grieta Menor"}, {"lat", kWalk[3].lat}, {"long", kWalk[3].lon - 25000}});
            }
        }
        return Ordered{{"portals", portals}};
    }
    if (path == "/api/manada/map") {
        const auto at = circling(kWalk[2], 15000, seconds, 45, 0);
        return Ordered{{"friends", Ordered::array({Ordered{{"id", "f-1"}, {"name", "Ala Gris"}, {"lat", at.lat}, {"long", at.lon}}})}};
    }
    if (path == "/api/me/clans/map") {
        // The second member is offline at 0, 0 and has no species, so the answer also holds
        // someone without a real position.
        const auto at = circling(kWalk[3], 12000, seconds, 50, 1);
        return Ordered{{"clan", {{"tag", "RX"}}},
                       {"members", Ordered::array({Ordered{{"name", "Colmillo"}, {"role", "leader"}, {"species", "Tyrannosaurus"}, {"online", true}, {"lat", at.lat}, {"long", at.lon}},
                                                   Ordered{{"name", "Dormido"}, {"role", "member"}, {"online", false}, {"lat", 0}, {"long", 0}}})}};
    }
    if (path == "/api/public/ai-live") return ai_live(disabled, seconds);
    if (path == "/api/public/bounties") {
        Ordered bounties = Ordered::array();
        if (!disabled) {
            // The expiry is an hour after the clock passed in, so it moves along with each read
            // and the bounty never runs out.
            const auto at = circling(kWalk[4], 20000, seconds, 80, 2);
            // The platform names a bounty's location the other way round: x is the game Y.
            bounties.push_back(Ordered{{"id", "b-1"},
                                       {"targetName", "Mandíbula"},
                                       {"species", "Carnotaurus"},
                                       {"pot", 2500},
                                       {"expiresAt", now_ms + 3'600'000},
                                       {"online", true},
                                       {"location", {{"x", at.lon}, {"y", at.lat}}}});
        }
        return Ordered{{"bounties", bounties}};
    }
    if (path == "/api/public/territories") return territories(disabled, seconds);
    if (path == "/api/public/territory-rules") return territory_rules(disabled);
    if (path == "/api/me/territory-war") return territory_war(disabled, ms, now_ms);
    // Reached only for a path that is_map_world_path rejects. This is just a body; the function
    // returns no HTTP status.
    return Ordered{{"error", "NOT_FOUND"}};
}

}  // namespace thevorn_fakes
