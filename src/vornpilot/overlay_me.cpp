/*
 * Turns the overlay API's parsed player answer into an OverlayMe, or into the text of the error
 * that stopped the reading. read_overlay_me opens the outer record against its list of keys and
 * reads the members in turn. The nested records go through readers built the same way, which open
 * their own record, fill an out parameter and return a status. An error at any depth therefore
 * travels up through THEVORN_TRY to the caller, and no half-filled record is returned.
 */
#include "vornpilot/overlay_me.hpp"

#include "vornpilot/record_fields.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace thevorn_overlay_lib::vornpilot {
namespace {

using records::Fields;
using records::read_flag;
using records::read_number;
using records::read_optional;
using records::read_text;
// Short local name for the shared macro; it is undefined again below the last reader.
#define THEVORN_TRY THEVORN_TRY_READ

// Dereferences value unchecked, so the pointer must not be null; read_optional is what stands
// between this reader and an absent member. The three amounts are read without read_optional,
// unlike the coordinates of a position.
base::Status read_nutrition(const base::Json* value, OverlayNutrition& out) {
    // For a record sent as an array, the order of the keys gives each element its meaning: [10,
    // 20, 30] is carb 10, protein 20, lipid 30. Reordering the list would silently swap values.
    static constexpr std::array<std::string_view, 3> kKeys{"carb", "protein", "lipid"};
    auto fields = Fields::open(*value, "OverlayNutrition", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY(read_number(fields->get("carb"), out.carb));
    THEVORN_TRY(read_number(fields->get("protein"), out.protein));
    THEVORN_TRY(read_number(fields->get("lipid"), out.lipid));
    return base::ok();
}

// Each coordinate is optional by itself, so a position that was read can still lack some of them,
// and users must test each one.
base::Status read_position(const base::Json* value, OverlayPosition& out) {
    static constexpr std::array<std::string_view, 4> kKeys{"x", "y", "z", "yaw"};
    auto fields = Fields::open(*value, "OverlayPosition", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY(read_optional(fields->get("x"), out.x, read_number));
    THEVORN_TRY(read_optional(fields->get("y"), out.y, read_number));
    THEVORN_TRY(read_optional(fields->get("z"), out.z, read_number));
    THEVORN_TRY(read_optional(fields->get("yaw"), out.yaw, read_number));
    return base::ok();
}

// Takes a reference rather than a pointer because it is called directly on array elements, which
// always exist.
base::Status read_quest(const base::Json& value, OverlayQuest& out) {
    static constexpr std::array<std::string_view, 2> kKeys{"name", "done"};
    auto fields = Fields::open(value, "OverlayQuest", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY(read_text(fields->get("name"), out.name));
    THEVORN_TRY(read_flag(fields->get("done"), out.done));
    return base::ok();
}

base::Status read_prime(const base::Json* value, OverlayPrime& out) {
    static constexpr std::array<std::string_view, 3> kKeys{"eligible", "elder", "quests"};
    auto fields = Fields::open(*value, "OverlayPrime", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY(read_flag(fields->get("eligible"), out.eligible));
    THEVORN_TRY(read_flag(fields->get("elder"), out.elder));
    // A null pointer skips the block and leaves the list empty, while a value that is not an array
    // fails the whole record.
    if (const auto* quests = fields->get("quests")) {
        if (!quests->is_array()) return base::fail(records::wrong_type(*quests, "a sequence"));
        for (const auto& item : *quests) {
            // The quest is appended only once it has been read completely. One bad quest fails the
            // answer instead of being skipped, and the order of the answer is kept.
            OverlayQuest quest;
            THEVORN_TRY(read_quest(item, quest));
            out.quests.push_back(std::move(quest));
        }
    }
    return base::ok();
}

}  // namespace

base::Result<OverlayMe> read_overlay_me(const base::Json& value) {
    static constexpr std::array<std::string_view, 19> kKeys{
        "hasData",   "steamId", "name",       "server", "online",    "species", "female",
        "growth",    "health",  "maxHealth",  "hunger", "maxHunger", "thirst",  "maxThirst",
        "stamina",   "maxStamina", "nutrition", "position", "prime"};
    auto fields = Fields::open(value, "OverlayMe", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    OverlayMe me;
    // The lambda gives the macro a function that returns base::Status, since the enclosing
    // function returns a different type.
    auto read = [&]() -> base::Status {
        THEVORN_TRY(read_flag(fields->get("hasData"), me.hasData));
        THEVORN_TRY(read_optional(fields->get("steamId"), me.steamId, read_text));
        THEVORN_TRY(read_optional(fields->get("name"), me.name, read_text));
        THEVORN_TRY(read_optional(fields->get("server"), me.server, read_text));
        THEVORN_TRY(read_optional(fields->get("online"), me.online, read_flag));
        THEVORN_TRY(read_optional(fields->get("species"), me.species, read_text));
        THEVORN_TRY(read_optional(fields->get("female"), me.female, read_flag));
        THEVORN_TRY(read_optional(fields->get("growth"), me.growth, read_number));
        THEVORN_TRY(read_optional(fields->get("health"), me.health, read_number));
        THEVORN_TRY(read_optional(fields->get("maxHealth"), me.maxHealth, read_number));
        THEVORN_TRY(read_optional(fields->get("hunger"), me.hunger, read_number));
        THEVORN_TRY(read_optional(fields->get("maxHunger"), me.maxHunger, read_number));
        THEVORN_TRY(read_optional(fields->get("thirst"), me.thirst, read_number));
        THEVORN_TRY(read_optional(fields->get("maxThirst"), me.maxThirst, read_number));
        THEVORN_TRY(read_optional(fields->get("stamina"), me.stamina, read_number));
        THEVORN_TRY(read_optional(fields->get("maxStamina"), me.maxStamina, read_number));
        // The nested readers take the same arguments as read_number, so read_optional can call
        // them in the same way.
        THEVORN_TRY(read_optional(fields->get("nutrition"), me.nutrition, read_nutrition));
        THEVORN_TRY(read_optional(fields->get("position"), me.position, read_position));
        THEVORN_TRY(read_optional(fields->get("prime"), me.prime, read_prime));
        return base::ok();
    };
    if (auto status = read(); !status) return base::fail(std::move(status.error()));
    return me;
}

#undef THEVORN_TRY

}  // namespace thevorn_overlay_lib::vornpilot
