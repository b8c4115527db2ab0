/*
 * Fetches the live-dinosaur answer, fills its gaps from the answer before, and derives the map
 * position and the settings that steer the polling. An answer runs from fetch_live_dino, which
 * checks status and encoding before parsing, into merge_live_dino, which completes it and leaves
 * `previous` ready for the next call. The caller holds `previous` between calls, so answers have
 * to be merged in the order they arrived. live_position works on the payload alone, and the
 * settings readers put defaults in place of missing or wrongly typed values.
 */
#include "corvanth/live_dino.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "corvanth/platform_answers.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

// Fills only a gap: a value the new answer does carry wins, even 0 or false.
template <class T>
void take_if_absent(std::optional<T>& field, const std::optional<T>& previous) {
    if (!field) field = previous;
}

// An empty list counts as absent, so [] after ["a"] becomes ["a"] again.
void take_list_if_empty(std::optional<TextList>& field, const std::optional<TextList>& previous) {
    if (!field || field->empty()) field = previous;
}

// Either match is enough: with differing class paths, equal species still pass. A field missing on
// one side or both is no match, so an answer with neither field is never completed.
bool same_dinosaur(const LiveDinosaur& a, const LiveDinosaur& b) {
    if (a.class_path && b.class_path && *a.class_path == *b.class_path) return true;
    return a.species && b.species && *a.species == *b.species;
}

// Health, stamina, hunger, thirst, growth and location are not carried over: they stay as the new
// answer gave them, absent if it left them out.
void complete_from(LiveDinosaur& now, const LiveDinosaur& before) {
    take_if_absent(now.oxygen, before.oxygen);
    take_if_absent(now.blood, before.blood);
    take_if_absent(now.locked_damage, before.locked_damage);
    take_if_absent(now.food, before.food);
    take_if_absent(now.water_level, before.water_level);
    take_if_absent(now.rotten_value, before.rotten_value);
    take_if_absent(now.nutrients, before.nutrients);
    take_if_absent(now.skin, before.skin);
    take_if_absent(now.prime_data, before.prime_data);
    take_if_absent(now.malnutrition, before.malnutrition);
    take_if_absent(now.class_path, before.class_path);
    take_if_absent(now.gender, before.gender);
    take_list_if_empty(now.mutations, before.mutations);
    take_list_if_empty(now.parent_mutations, before.parent_mutations);
    take_list_if_empty(now.elder_mutations_a, before.elder_mutations_a);
    take_list_if_empty(now.elder_mutations_b, before.elder_mutations_b);
    take_list_if_empty(now.unlock_required_mutations, before.unlock_required_mutations);
    // Zero counts as not told: 0 after 3 becomes 3, while 2 after 3 stays 2.
    if (!now.elder_stacks || *now.elder_stacks == 0) now.elder_stacks = before.elder_stacks;
    if (now.extended != true && before.extended == true) now.extended = true;
    // Maxima belong to a growth stage: once the dinosaur grew, old maxima would be wrong.
    const bool grew = now.growth && before.growth && std::abs(*now.growth - *before.growth) > 0.01;
    // A growth missing on either side counts as not grown, so the maxima are carried. From 0.50 to
    // 0.505 they are carried too; from 0.50 to 0.52 an absent maximum stays absent.
    if (!grew) {
        take_if_absent(now.max_health, before.max_health);
        take_if_absent(now.max_stamina, before.max_stamina);
        take_if_absent(now.max_hunger, before.max_hunger);
        take_if_absent(now.max_thirst, before.max_thirst);
        take_if_absent(now.max_food_value, before.max_food_value);
    }
}

// A key of the settings compared in line: the keys are short and most differ in their first
// byte, where the library's comparison would be a call for every step of a look-up.
struct ShortKey {
    std::string_view text;
};

// Bytes are compared as unsigned, as std::string orders them. With signed chars a key holding
// bytes from 0x80 up would sort differently from the map, and the look-up could miss it. When one
// key is the start of the other, the shorter comes first.
int compare_keys(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The order of the object's own keys (std::less<> over std::string).
bool operator<(const std::string& a, ShortKey b) { return compare_keys(a, b.text) < 0; }
// The map's search compares in both directions, so both overloads are needed.
bool operator<(ShortKey a, const std::string& b) { return compare_keys(a.text, b) < 0; }

// The member `key` of an object; none when missing or `value` is no object.
const base::Json* member(const base::Json* value, std::string_view key) {
    // Taking null lets look-ups be nested without a check between them, as live_feed_enabled does.
    if (!value || !value->is_object()) return nullptr;
    const auto& members = value->get_ref<const base::Json::object_t&>();
    // The ShortKey goes to the map's transparent find, so no std::string is built for the key.
    const auto it = members.find(ShortKey{key});
    return it == members.end() ? nullptr : &it->second;
}

// The "corvanth" section; none when missing or not an object.
const base::Json* corvanth_section(const base::Json& settings) {
    const base::Json* section = member(&settings, "corvanth");
    return section && section->is_object() ? section : nullptr;
}

const base::Json* value_in(const base::Json* section, std::string_view key) { return member(section, key); }

const base::Json* setting(const base::Json& settings, std::string_view key) { return value_in(corvanth_section(settings), key); }

// Only the boolean false switches off; null, 0 or the text "false" leave the setting on.
bool true_unless_false(const base::Json* value) { return !(value && value->is_boolean() && !value->get<bool>()); }

// Clamps before converting, since a double outside the range of unsigned has no defined
// conversion. The fraction is dropped: 4.9 gives 4, 0.5 gives 3 and 120 gives 60.
unsigned poll_seconds(const base::Json* value) {
    double seconds = 3.0;
    if (value && value->is_number()) seconds = value->get<double>();
    if (!(seconds >= 3.0)) seconds = 3.0;  // NaN too
    seconds = std::min(seconds, 60.0);
    return static_cast<unsigned>(seconds);
}

}  // namespace

base::Result<LiveDinoPayload> fetch_live_dino(const PlatformSite& site, std::string_view token, std::string_view path) {
    auto response = platform_get(site, path, token);
    if (!response) return base::fail(std::move(response.error()));
    if (response->status < 200 || response->status > 299) {
        return base::fail(fmt::format("live-dino HTTP {}: {}", status_line(response->status),
                                      decode_body_text(response->body)));
    }
    // Read from the bytes as they came: a text with bytes that are not UTF-8 fails the answer.
    std::string_view body = response->body;
    // A leading UTF-8 byte order mark is not JSON white space, so it is dropped before the parser
    // sees the body.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    if (!base::is_valid_utf8(body)) return base::fail("live-dino parse: error decoding response body: invalid UTF-8");
    auto payload = read_live_dino_payload(body);
    if (!payload) return base::fail("live-dino parse: " + payload.error());
    return payload;
}

// Completion comes first because the record is const once made. `previous` is read for it and only
// then replaced.
std::shared_ptr<const LiveDinoPayload> merge_live_dino(LiveDinoPayload&& payload,
                                                       std::shared_ptr<const LiveDinosaur>& previous,
                                                       const std::shared_ptr<base::SpareBlock>& spare) {
    const auto keep = [&spare](LiveDinoPayload&& done) {
        if (!spare) return std::make_shared<const LiveDinoPayload>(std::move(done));
        return std::allocate_shared<const LiveDinoPayload>(base::SpareBlockAllocator<LiveDinoPayload>(spare),
                                                           std::move(done));
    };
    // Without a dinosaur there is nothing to complete. While the player is still in game
    // `previous` is kept, so a later answer can be completed from it; out of game it is dropped.
    if (!payload.dinosaur) {
        if (!payload.in_game) previous.reset();
        return keep(std::move(payload));
    }
    if (previous && same_dinosaur(*payload.dinosaur, *previous)) complete_from(*payload.dinosaur, *previous);
    auto merged = keep(std::move(payload));
    // This pointer shares ownership of the whole record while pointing at its dinosaur, so the
    // record lives on as long as `previous` does, even after the caller lets go of `merged`.
    previous = std::shared_ptr<const LiveDinosaur>(merged, &*merged->dinosaur);
    return merged;
}

std::optional<LivePosition> live_position(const LiveDinoPayload& payload) {
    LivePosition at;
    const LiveLocation* location =
        payload.dinosaur && payload.dinosaur->location ? &*payload.dinosaur->location : nullptr;
    // Both coordinates must be present; a lone "lat" or "long" falls through to the location. A
    // missing height becomes 0.
    if (payload.lat && payload.long_) {
        at = {*payload.lat, *payload.long_, payload.alt.value_or(0.0), std::nullopt};
    } else if (location) {
        at = {location->y, location->x, location->z.value_or(0.0), std::nullopt};
    } else {
        return std::nullopt;
    }
    // The heading comes from the location's yaw even when the coordinates came from "lat" and
    // "long". fmod keeps the sign of its input, so negatives are shifted up: yaw 300 gives 390 and
    // then 30, yaw -100 gives -10 and then 350.
    if (location && location->yaw) {
        double heading = std::fmod(*location->yaw + 90.0, 360.0);
        if (heading < 0) heading += 360.0;
        at.heading = heading;
    }
    return at;
}

unsigned live_poll_interval_s(const base::Json& settings) { return poll_seconds(setting(settings, "poll_interval_s")); }

bool live_uses_map_position(const base::Json& settings) {
    return true_unless_false(setting(settings, "use_map_position"));
}

bool live_dino_enabled(const base::Json& settings) { return true_unless_false(setting(settings, "dino_enabled")); }

bool live_feed_enabled(const base::Json& settings) {
    return true_unless_false(member(member(&settings, "feed"), "enabled"));
}

LiveSettings read_live_settings(const base::Json& settings) {
    // The section is looked up once: the document has some thirty of them.
    const base::Json* section = corvanth_section(settings);
    LiveSettings read;
    read.dino_enabled = true_unless_false(value_in(section, "dino_enabled"));
    read.use_map_position = true_unless_false(value_in(section, "use_map_position"));
    read.poll_interval_s = poll_seconds(value_in(section, "poll_interval_s"));
    // "feed" is a section beside "corvanth", so this one starts from the whole document.
    read.feed_enabled = live_feed_enabled(settings);
    return read;
}

}  // namespace thevorn_overlay_lib::corvanth
