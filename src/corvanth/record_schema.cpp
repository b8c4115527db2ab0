/*
 * Builds the field tables through which records are handled without their C++ types: each
 * specialization pairs member pointers with JSON keys and hands the table to make_schema. field()
 * derives a field's kind, whether it is required and how it is read or filled from the member's
 * type, so a table states just the key, its position and whether it may trail. Tables and schemas
 * are function-local statics, built on the first call and returned by reference afterwards. A
 * field holding another record asks schema_of for that record while its own table is being built,
 * so records must not nest in a cycle.
 */
#include "corvanth/record_schema.hpp"

namespace thevorn_overlay_lib::corvanth::record_schema {

// Each table lists the keys in the order the records are written.

template <>
const RecordSchema& schema_of<LiveLocation>() {
    // Static because the schema keeps a span over this array, not a copy; an automatic array would
    // leave the span dangling after the return.
    static const FieldSpec fields[] = {
        field<&LiveLocation::x>("x"),
        field<&LiveLocation::y>("y"),
        field<&LiveLocation::z>("z"),
        field<&LiveLocation::yaw>("yaw"),
    };
    // None of the four fields may trail, so make_schema leaves the minimum array length at 4.
    static const RecordSchema schema =
        make_schema<LiveLocation>("struct LiveLocation", "struct LiveLocation with 4 elements", fields);
    return schema;
}

template <>
const RecordSchema& schema_of<LiveNutrients>() {
    // The may_trail flag is separate from being required: the flag concerns the end of the array
    // form, while required comes from whether the member is a std::optional.
    static const FieldSpec fields[] = {
        field<&LiveNutrients::carb_value>("carbValue"),
        field<&LiveNutrients::protein_value>("proteinValue"),
        field<&LiveNutrients::lipid_value>("lipidValue"),
        // The maxima came later; older answers in array form stop before them.
        field<&LiveNutrients::max_carb_value>("maxCarbValue", true),
        field<&LiveNutrients::max_protein_value>("maxProteinValue", true),
        field<&LiveNutrients::max_lipid_value>("maxLipidValue", true),
    };
    // make_schema walks back from the end while fields may trail: 6 drops to 5, 4, then 3, where
    // lipidValue stops it. Arrays of three to six elements therefore fit the schema.
    static const RecordSchema schema =
        make_schema<LiveNutrients>("struct LiveNutrients", "struct LiveNutrients with 6 elements", fields);
    return schema;
}

template <>
const RecordSchema& schema_of<LiveDinosaur>() {
    // Position matters as well as the key, since the array form carries no names. Inserting or
    // swapping a row shifts the meaning of each element after it, so additions belong at the end,
    // flagged as able to trail.
    static const FieldSpec fields[] = {
        field<&LiveDinosaur::species>("species"),
        field<&LiveDinosaur::class_path>("classPath"),
        field<&LiveDinosaur::gender>("gender"),
        field<&LiveDinosaur::growth>("growth"),
        field<&LiveDinosaur::health>("health"),
        field<&LiveDinosaur::stamina>("stamina"),
        field<&LiveDinosaur::hunger>("hunger"),
        field<&LiveDinosaur::thirst>("thirst"),
        field<&LiveDinosaur::oxygen>("oxygen"),
        field<&LiveDinosaur::blood>("blood"),
        field<&LiveDinosaur::locked_damage>("lockedDamage"),
        field<&LiveDinosaur::food>("food"),
        field<&LiveDinosaur::water_level>("waterLevel"),
        field<&LiveDinosaur::rotten_value>("rottenValue"),
        field<&LiveDinosaur::is_prime>("isPrime"),
        field<&LiveDinosaur::prime_elder>("primeElder"),
        field<&LiveDinosaur::elder_stacks>("elderStacks"),
        field<&LiveDinosaur::malnutrition>("malnutrition"),
        field<&LiveDinosaur::mutations>("mutations"),
        field<&LiveDinosaur::parent_mutations>("parentMutations"),
        field<&LiveDinosaur::elder_mutations_a>("elderMutationsA"),
        field<&LiveDinosaur::elder_mutations_b>("elderMutationsB"),
        field<&LiveDinosaur::unlock_required_mutations>("unlockRequiredMutations"),
        field<&LiveDinosaur::nutrients>("nutrients"),
        field<&LiveDinosaur::location>("location"),
        field<&LiveDinosaur::skin>("skin"),
        field<&LiveDinosaur::extended>("extended"),
        field<&LiveDinosaur::max_health>("maxHealth"),
        field<&LiveDinosaur::max_stamina>("maxStamina"),
        field<&LiveDinosaur::max_hunger>("maxHunger"),
        field<&LiveDinosaur::max_thirst>("maxThirst"),
        // Added after the array form was in use: it may stop before them.
        field<&LiveDinosaur::max_food_value>("maxFoodValue", true),
        field<&LiveDinosaur::prime_data>("primeData", true),
    };
    // The last two fields may trail, giving a minimum length of 31 out of 33. An unflagged field
    // appended after primeData would stop the walk at once and raise the minimum to 34. The
    // element count in the text is a literal and has to be changed along with the table.
    static const RecordSchema schema =
        make_schema<LiveDinosaur>("struct LiveDinosaur", "struct LiveDinosaur with 33 elements", fields);
    return schema;
}

template <>
const RecordSchema& schema_of<LiveDinoPayload>() {
    // The key string is independent of the member name: long_ carries an underscore because long
    // is a C++ keyword, yet the JSON key is plain "long".
    static const FieldSpec fields[] = {
        field<&LiveDinoPayload::online>("online"),
        field<&LiveDinoPayload::in_game>("inGame"),
        field<&LiveDinoPayload::has_live_dino>("hasLiveDino"),
        field<&LiveDinoPayload::name>("name"),
        field<&LiveDinoPayload::lat>("lat"),
        field<&LiveDinoPayload::long_>("long"),
        field<&LiveDinoPayload::alt>("alt"),
        field<&LiveDinoPayload::last_update>("lastUpdate"),
        field<&LiveDinoPayload::source>("source"),
        field<&LiveDinoPayload::mod_error>("modError"),
        field<&LiveDinoPayload::dinosaur>("dinosaur"),
        field<&LiveDinoPayload::error>("error"),
        field<&LiveDinoPayload::message>("message"),
    };
    // No field may trail here, so the minimum equals the full 13, even for fields whose value can
    // be absent.
    static const RecordSchema schema =
        make_schema<LiveDinoPayload>("struct LiveDinoPayload", "struct LiveDinoPayload with 13 elements", fields);
    return schema;
}

template <>
const RecordSchema& schema_of<StorageSlot>() {
    // As with long_, protected_ avoids a keyword and is written as "protected".
    static const FieldSpec fields[] = {
        field<&StorageSlot::slot>("slot"),
        field<&StorageSlot::class_path>("classPath"),
        field<&StorageSlot::species>("species"),
        field<&StorageSlot::growth>("growth"),
        field<&StorageSlot::is_female>("isFemale"),
        field<&StorageSlot::is_prime>("isPrime"),
        field<&StorageSlot::label>("label"),
        field<&StorageSlot::protected_>("protected"),
        field<&StorageSlot::dinosaur>("dinosaur"),
    };
    // The template argument must be the record the table describes: it selects the list functions,
    // which cast an untyped pointer to a std::vector of exactly this type.
    static const RecordSchema schema =
        make_schema<StorageSlot>("struct StorageSlot", "struct StorageSlot with 9 elements", fields);
    return schema;
}

template <>
const RecordSchema& schema_of<StoragePayload>() {
    // For a member that is a vector of records, field() stores the element's schema as nested, and
    // its list functions then give access to the elements.
    static const FieldSpec fields[] = {
        field<&StoragePayload::capacity>("capacity"),
        field<&StoragePayload::extra_slots>("extraSlots"),
        field<&StoragePayload::membership_slots>("membershipSlots"),
        field<&StoragePayload::base_slots>("baseSlots"),
        field<&StoragePayload::max_extra_slots>("maxExtraSlots"),
        field<&StoragePayload::slot_cost_corv>("slotCostCorv"),
        field<&StoragePayload::slots>("slots"),
        field<&StoragePayload::in_game>("inGame"),
        field<&StoragePayload::live_species>("liveSpecies"),
        field<&StoragePayload::cached>("cached"),
        field<&StoragePayload::stale>("stale"),
        field<&StoragePayload::message>("message"),
    };
    // All 12 fields count towards the minimum length, as none is flagged as able to trail.
    static const RecordSchema schema =
        make_schema<StoragePayload>("struct StoragePayload", "struct StoragePayload with 12 elements", fields);
    return schema;
}

}  // namespace thevorn_overlay_lib::corvanth::record_schema
