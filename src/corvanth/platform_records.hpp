#pragma once
// The community platform's live-dinosaur and storage answers as records. Values are carried as
// the platform sent them; only their JSON types are checked. Every record writes all of its
// keys in declared order, an absent value as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::corvanth {

using TextList = std::vector<std::string>;

struct LiveLocation {
    double x = 0.0;
    double y = 0.0;
    std::optional<double> z;
    std::optional<double> yaw;
    bool operator==(const LiveLocation&) const = default;
};

struct LiveNutrients {
    std::optional<double> carb_value;
    std::optional<double> protein_value;
    std::optional<double> lipid_value;
    std::optional<double> max_carb_value;
    std::optional<double> max_protein_value;
    std::optional<double> max_lipid_value;
    bool operator==(const LiveNutrients&) const = default;
};

struct LiveDinosaur {
    std::optional<std::string> species;
    std::optional<std::string> class_path;
    std::optional<std::string> gender;
    std::optional<double> growth;
    std::optional<double> health;
    std::optional<double> stamina;
    std::optional<double> hunger;
    std::optional<double> thirst;
    std::optional<double> oxygen;
    std::optional<double> blood;
    std::optional<double> locked_damage;
    std::optional<double> food;
    std::optional<double> water_level;
    std::optional<double> rotten_value;
    std::optional<bool> is_prime;
    std::optional<bool> prime_elder;
    std::optional<std::uint32_t> elder_stacks;
    std::optional<bool> malnutrition;
    std::optional<TextList> mutations;
    std::optional<TextList> parent_mutations;
    std::optional<TextList> elder_mutations_a;
    std::optional<TextList> elder_mutations_b;
    std::optional<TextList> unlock_required_mutations;
    std::optional<LiveNutrients> nutrients;
    std::optional<LiveLocation> location;
    std::optional<base::Json> skin;
    std::optional<bool> extended;
    std::optional<double> max_health;
    std::optional<double> max_stamina;
    std::optional<double> max_hunger;
    std::optional<double> max_thirst;
    std::optional<double> max_food_value;
    std::optional<base::Json> prime_data;
    bool operator==(const LiveDinosaur&) const = default;
};

struct LiveDinoPayload {
    bool online = false;
    bool in_game = false;
    bool has_live_dino = false;
    std::optional<std::string> name;
    std::optional<double> lat;
    std::optional<double> long_;  // key "long"
    std::optional<double> alt;
    std::optional<std::uint64_t> last_update;
    std::optional<std::string> source;
    std::optional<std::string> mod_error;
    std::optional<LiveDinosaur> dinosaur;
    std::optional<std::string> error;
    std::optional<std::string> message;
    bool operator==(const LiveDinoPayload&) const = default;
};

struct StorageSlot {
    std::string slot;
    std::optional<std::string> class_path;
    std::optional<std::string> species;
    std::optional<double> growth;
    std::optional<bool> is_female;
    std::optional<bool> is_prime;
    std::optional<std::string> label;
    std::optional<bool> protected_;  // key "protected"
    std::optional<LiveDinosaur> dinosaur;
    bool operator==(const StorageSlot&) const = default;
};

struct StoragePayload {
    std::uint32_t capacity = 0;
    std::uint32_t extra_slots = 0;
    std::uint32_t membership_slots = 0;
    std::uint32_t base_slots = 0;
    std::uint32_t max_extra_slots = 0;
    std::uint32_t slot_cost_corv = 0;
    std::vector<StorageSlot> slots;
    bool in_game = false;
    std::optional<std::string> live_species;
    std::optional<bool> cached;
    std::optional<bool> stale;
    std::optional<std::string> message;
    bool operator==(const StoragePayload&) const = default;
};

// Arrays and objects nested deeper than this inside kept values are refused (the answer's own
// object is level 1); values of unlisted keys are skipped at any depth.
inline constexpr std::size_t kRecordMaxDepth = 127;

// Reads one JSON document as the record: an object (or an array of the values in declared
// order) with nothing but JSON white space around it. Failures carry the reader's text and,
// for the record's own checks, " at line L column C".
template <class Record>
base::Result<Record> read_record(std::string_view json_text);

// A live-dinosaur answer, read from the body's bytes (which must be valid UTF-8).
inline base::Result<LiveDinoPayload> read_live_dino_payload(std::string_view body) {
    return read_record<LiveDinoPayload>(body);
}
// A storage answer, read from the body already decoded to text.
inline base::Result<StoragePayload> read_storage_payload(std::string_view text) {
    return read_record<StoragePayload>(text);
}

// The written form: every key in declared order, absent values as null, non-finite numbers as
// null, free JSON values as held (their object keys sorted).
base::OrderedJson to_json(const LiveLocation& value);
base::OrderedJson to_json(const LiveNutrients& value);
base::OrderedJson to_json(const LiveDinosaur& value);
base::OrderedJson to_json(const LiveDinoPayload& value);
base::OrderedJson to_json(const StorageSlot& value);
base::OrderedJson to_json(const StoragePayload& value);

// Compact JSON text of the written form.
template <class Record>
std::string write_record(const Record& value) {
    return base::to_compact_json(to_json(value));
}

}  // namespace thevorn_overlay_lib::corvanth
