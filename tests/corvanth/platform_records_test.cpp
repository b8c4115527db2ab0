/*
 * Pins how JSON answers of the platform become typed records and how those records are written
 * back, down to error texts and output bytes. Tables of named cases feed one helper that reads a
 * text as a chosen record kind and returns either its written form or the reader's error, so
 * accepted and rejected inputs go through the same path. Further tests cover what tables show
 * poorly: records given as arrays, values built in code and sent through a write and a read,
 * nesting depth, error positions and untyped values. The last test holds the sample data used by
 * the page tests to the same byte-for-byte rule.
 */
#include "corvanth/platform_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../core_samples.hpp"
#include "corvanth/json_value_reader.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;

// Holds members without the enclosing braces, in the order write_record puts them out. One string
// can therefore build an input and also serve as the start of the expected output. All its numbers
// are plain integers, so they come back unchanged.
const std::string kStorageRequired =
    R"("capacity":4,"extraSlots":1,"membershipSlots":2,"baseSlots":3,"maxExtraSlots":5,"slotCostCorv":100,)"
    R"("slots":[],"inGame":false)";
// Like the storage string, this has no braces, and its three flags stand in written order so that
// expected texts can begin with it.
const std::string kLiveRequired = R"("online":true,"inGame":true,"hasLiveDino":true)";

// The extra members must bring their own leading comma, as in `,"stale":1`. An empty string gives
// the smallest answer that still reads.
std::string storage_with(const std::string& members) { return "{" + kStorageRequired + members + "}"; }
std::string live_with(const std::string& members) { return "{" + kLiveRequired + members + "}"; }
// Adds the comma and the key itself, so the argument is one bare JSON value, which may be of a
// wrong type on purpose.
std::string live_dino(const std::string& dino) { return live_with(R"(,"dinosaur":)" + dino); }
// Puts exactly one array element into an otherwise valid answer, so a failure can only come from
// that element. The argument is any JSON text, and "null" gives `"slots":[null]`.
std::string storage_slot(const std::string& slot) {
    return R"({"capacity":4,"extraSlots":0,"membershipSlots":0,"baseSlots":4,"maxExtraSlots":0,"slotCostCorv":0,"slots":[)" +
           slot + R"(],"inGame":true})";
}

// An absent member is written as null and not left out, so even `{}` comes back with all 33 keys.
// The order here is the declared order, and adding or moving a member of the record means changing
// this text too.
const std::string kEmptyDinosaurWritten =
    R"({"species":null,"classPath":null,"gender":null,"growth":null,"health":null,"stamina":null,)"
    R"("hunger":null,"thirst":null,"oxygen":null,"blood":null,"lockedDamage":null,"food":null,)"
    R"("waterLevel":null,"rottenValue":null,"isPrime":null,"primeElder":null,"elderStacks":null,)"
    R"("malnutrition":null,"mutations":null,"parentMutations":null,"elderMutationsA":null,)"
    R"("elderMutationsB":null,"unlockRequiredMutations":null,"nutrients":null,"location":null,"skin":null,)"
    R"("extended":null,"maxHealth":null,"maxStamina":null,"maxHunger":null,"maxThirst":null,)"
    R"("maxFoodValue":null,"primeData":null})";

// Reads a document as the answer named by `kind` and gives its written form or the failure.
struct Outcome {
    // Decides how `text` is to be understood, so it has to be checked before `text` is compared
    // with anything.
    bool ok;
    std::string text;  // written form, or the error
};
// The read always comes first and its error is passed on untouched, which lets the tests compare
// the reader's own wording. On success the text comes from write_record and never from the input,
// so spacing, key order and dropped keys show up as differences.
Outcome read_and_write(const std::string& kind, const std::string& text) {
    if (kind == "storage") {
        auto read = read_storage_payload(text);
        return read ? Outcome{true, write_record(*read)} : Outcome{false, read.error()};
    }
    if (kind == "live") {
        auto read = read_live_dino_payload(text);
        return read ? Outcome{true, write_record(*read)} : Outcome{false, read.error()};
    }
    // Any kind other than "storage" and "live" ends up here, so a misspelt kind in a table is read
    // as a dinosaur and not reported.
    auto read = read_record<LiveDinosaur>(text);
    return read ? Outcome{true, write_record(*read)} : Outcome{false, read.error()};
}

struct FailCase {
    // Printed with a failed expectation, because all cases share the same assertion lines and
    // could not be told apart otherwise.
    const char* what;
    std::string kind;  // "storage", "live" or "dino"
    std::string text;
    std::string error_start;  // the error text begins with this
};

// One bad member anywhere, even deep inside a slot's dinosaur, makes the whole read fail; no
// partly filled record is returned.
TEST(PlatformRecords, AnswersThatFailWholeWithTheirTexts) {
    // Which error is reported depends on order. A wrong type is reported when it is met, so
    // `{"inGame":null}` gives the type error although other members are missing too. Missing
    // members are looked for at the end, and the first in declared order is named: without
    // capacity, slots and inGame it is `capacity`. Numbers follow their spelling: 4294967296 is an
    // integer one above the u32 maximum and so an invalid value, 12.0 and -0 count as floating
    // point and so have a wrong type, and 2^64 no longer fits an integer and becomes floating
    // point too.
    const std::vector<FailCase> cases = {
        {"storage without slots", "storage",
         R"({"capacity":4,"extraSlots":0,"membershipSlots":0,"baseSlots":4,"maxExtraSlots":0,"slotCostCorv":0,"inGame":true})",
         "missing field `slots`"},
        {"storage without capacity, slots, inGame", "storage",
         R"({"extraSlots":0,"membershipSlots":0,"baseSlots":4,"maxExtraSlots":0,"slotCostCorv":0})",
         "missing field `capacity`"},
        {"storage without capacity and inGame", "storage",
         R"({"extraSlots":0,"membershipSlots":0,"baseSlots":4,"maxExtraSlots":0,"slotCostCorv":0,"slots":[]})",
         "missing field `capacity`"},
        {"storage without inGame", "storage",
         R"({"capacity":4,"extraSlots":0,"membershipSlots":0,"baseSlots":4,"maxExtraSlots":0,"slotCostCorv":0,"slots":[]})",
         "missing field `inGame`"},
        {"required inGame null", "storage", R"({"inGame":null})", "invalid type: null, expected a boolean"},
        {"slots null", "storage", R"({"slots":null})", "invalid type: null, expected a sequence"},
        {"slots as object", "storage", R"({"slots":{}})", "invalid type: map, expected a sequence"},
        {"capacity 2^32", "storage", R"({"capacity":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"capacity -1", "storage", R"({"capacity":-1})", "invalid value: integer `-1`, expected u32"},
        {"capacity -0", "storage", R"({"capacity":-0})", "invalid type: floating point `-0.0`, expected u32"},
        {"capacity 12.0", "storage", R"({"capacity":12.0})", "invalid type: floating point `12.0`, expected u32"},
        {"capacity 3e0", "storage", R"({"capacity":3e0})", "invalid type: floating point `3.0`, expected u32"},
        {"capacity as text", "storage", R"({"capacity":"12"})", "invalid type: string \"12\", expected u32"},
        {"slot as number", "storage", storage_slot(R"({"slot":3})"), "invalid type: integer `3`, expected a string"},
        {"slot element null", "storage", storage_slot("null"), "invalid type: null, expected struct StorageSlot"},
        {"slot without slot", "storage", storage_slot(R"({"species":"Rex"})"), "missing field `slot`"},
        {"slot dinosaur location without y", "storage",
         storage_slot(R"({"slot":"1","dinosaur":{"location":{"x":1}}})"), "missing field `y`"},
        {"stale as 1", "storage", storage_with(R"(,"stale":1)"), "invalid type: integer `1`, expected a boolean"},
        {"growth of a slot as text", "storage", storage_slot(R"({"slot":"1","growth":"0.5"})"),
         "invalid type: string \"0.5\", expected f64"},
        {"storage as a string", "storage", R"("storage")",
         "invalid type: string \"storage\", expected struct StoragePayload"},
        {"storage as null", "storage", "null", "invalid type: null, expected struct StoragePayload"},
        {"storage array too short", "storage", R"([4,0,0,4,2,100,[],false])",
         "invalid length 8, expected struct StoragePayload with 12 elements"},
        {"storage array too long", "storage", R"([4,0,0,4,2,100,[],false,null,null,null,null,1])",
         "trailing characters"},
        {"live without hasLiveDino", "live", R"({"online":true,"inGame":true,"name":"x"})",
         "missing field `hasLiveDino`"},
        {"InGame in another case", "live", R"({"online":true,"InGame":true,"hasLiveDino":false})",
         "missing field `inGame`"},
        {"lastUpdate -1", "live", live_with(R"(,"lastUpdate":-1)"), "invalid value: integer `-1`, expected u64"},
        {"lastUpdate 1.7e12", "live", live_with(R"(,"lastUpdate":1.7e12)"),
         "invalid type: floating point `1700000000000.0`, expected u64"},
        {"lastUpdate 2^64", "live", live_with(R"(,"lastUpdate":18446744073709551616)"), "invalid type: floating point"},
        {"lastUpdate as date", "live", live_with(R"(,"lastUpdate":"2024-01-01")"), "invalid type: string"},
        {"lat as text", "live", live_with(R"(,"lat":"120000")"), "invalid type: string \"120000\", expected f64"},
        {"duplicate key, equal values", "live", live_with(R"(,"name":"a","name":"a")"), "duplicate field `name`"},
        {"duplicate key, both null", "live", live_with(R"(,"name":null,"name":null)"), "duplicate field `name`"},
        {"text member with invalid UTF-8", "live", live_with(",\"name\":\"\xC3\x28\""), "parse error"},
        {"second value after the answer", "live", live_with("") + " {}", "parse error"},
        {"text after the answer", "live", live_with("") + "x", "parse error"},
        {"byte-order mark", "live", "\xEF\xBB\xBF" + live_with(""), "expected value at line 1 column 1"},
        {"malformed", "live", R"({"online":tru})", "parse error"},
        {"dinosaur as a string", "live", live_dino(R"("rex")"),
         "invalid type: string \"rex\", expected struct LiveDinosaur"},
        {"dinosaur as a number", "live", live_dino("5"), "invalid type: integer `5`, expected struct LiveDinosaur"},
        {"elderStacks -1", "dino", R"({"elderStacks":-1})", "invalid value: integer `-1`, expected u32"},
        {"elderStacks 2.5", "dino", R"({"elderStacks":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {"elderStacks 3.0", "dino", R"({"elderStacks":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {"elderStacks 2^32", "dino", R"({"elderStacks":4294967296})", "invalid value: integer `4294967296`"},
        {"growth as text", "dino", R"({"growth":"1"})", "invalid type: string \"1\", expected f64"},
        {"extended as text", "dino", R"({"extended":"true"})", "invalid type: string \"true\", expected a boolean"},
        {"isPrime as 1", "dino", R"({"isPrime":1})", "invalid type: integer `1`, expected a boolean"},
        {"mutations holding a number", "dino", R"({"mutations":["a",2]})",
         "invalid type: integer `2`, expected a string"},
        {"mutations holding null", "dino", R"({"mutations":["a",null]})", "invalid type: null, expected a string"},
        {"mutations as text", "dino", R"({"mutations":"a"})", "invalid type: string \"a\", expected a sequence"},
        {"nutrients of two numbers", "dino", R"({"nutrients":[1,2]})",
         "invalid length 2, expected struct LiveNutrients with 6 elements"},
        {"nutrients of seven numbers", "dino", R"({"nutrients":[1,2,3,4,5,6,7]})", "trailing characters"},
        {"location of two numbers", "dino", R"({"location":[1,2]})",
         "invalid length 2, expected struct LiveLocation with 4 elements"},
        {"location with only x", "dino", R"({"location":{"x":1}})", "missing field `y`"},
        {"location with y and z", "dino", R"({"location":{"y":1,"z":2}})", "missing field `x`"},
        {"location x null", "dino", R"({"location":{"x":null,"y":1}})", "invalid type: null, expected f64"},
        {"location as text", "dino", R"({"location":"here"})", "invalid type: string \"here\", expected struct LiveLocation"},
        {"duplicate growth", "dino", R"({"growth":1,"growth":1})", "duplicate field `growth`"},
    };
    for (const auto& c : cases) {
        const Outcome out = read_and_write(c.kind, c.text);
        // If a bad text is accepted after all, `text` holds the written record, and printing it
        // shows what the reader made of the input.
        EXPECT_FALSE(out.ok) << c.what << ": read " << out.text;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. Only the start is compared because the reader appends the line and column,
        // which would otherwise have to be counted for each case.
        EXPECT_EQ(out.text.rfind(c.error_start, 0), 0u) << c.what << ": " << out.text;
    }
}

// Gives the inside of an array without brackets: 3 becomes `null,null,null` and 0 an empty string.
// Null suits members that may be absent, so the length is the only thing that can be wrong.
std::string nulls(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "null" : ",null";
    return out;
}

// In an array the members are known by position alone, so a short one can only lack members at its
// end. The object form is more lenient: `{}` is a valid dinosaur, while an array of 30 elements is
// not.
TEST(PlatformRecords, ArrayFormMayLeaveOffOnlyTheLaterMembers) {
    // LiveDinosaur: maxFoodValue and primeData may be left off; nothing earlier.
    EXPECT_TRUE(read_record<LiveDinosaur>("[" + nulls(31) + "]").has_value());
    // The lengths 31, 32 and 33 are the whole accepted range: both late members left off, then
    // one, then none.
    EXPECT_TRUE(read_record<LiveDinosaur>("[" + nulls(32) + "]").has_value());
    EXPECT_TRUE(read_record<LiveDinosaur>("[" + nulls(33) + "]").has_value());
    // The text names the length found, 30, and the full count of 33, not the 31 that would have
    // been enough.
    EXPECT_EQ(read_record<LiveDinosaur>("[" + nulls(30) + "]").error().rfind(
                  "invalid length 30, expected struct LiveDinosaur with 33 elements", 0),
              0u);
    // One element more than the record has members is refused and not ignored, unlike an unlisted
    // key in an object.
    EXPECT_FALSE(read_record<LiveDinosaur>("[" + nulls(34) + "]").has_value());
    EXPECT_EQ(read_record<StorageSlot>(R"([])").error().rfind("invalid length 0, expected struct StorageSlot with 9 elements", 0),
              0u);
    // Three flags and nine nulls make 12 of 13 elements. Only the last member is lacking and it
    // may be null, yet leaving it off fails, so the leniency shown for the dinosaur is not a
    // general rule.
    EXPECT_EQ(read_record<LiveDinoPayload>("[true,false,true," + nulls(9) + "]")
                  .error()
                  .rfind("invalid length 12, expected struct LiveDinoPayload with 13 elements", 0),
              0u);

    // The three maximum values may be left off together, so three numbers are enough here, while
    // two fail in the table of failing cases.
    const auto nutrients = read_record<LiveDinosaur>(R"({"nutrients":[1,2,3]})");
    ASSERT_TRUE(nutrients.has_value()) << nutrients.error();
    EXPECT_EQ(nutrients->nutrients->carb_value, 1.0);
    EXPECT_EQ(nutrients->nutrients->protein_value, 2.0);
    EXPECT_EQ(nutrients->nutrients->lipid_value, 3.0);
    // Members left off an array read as absent, not as zero.
    EXPECT_FALSE(nutrients->nutrients->max_carb_value || nutrients->nutrients->max_protein_value ||
                 nutrients->nutrients->max_lipid_value);

    // The whole storage answer as arrays, slot and dinosaur included.
    const auto storage =
        read_storage_payload(R"([4,0,0,4,0,0,[["1","cp","Rex",0.5,true,false,"L",false,null]],true,"Rex",null,false,"m"])");
    // Position decides the member: the outer array has 12 elements with the slots as the seventh,
    // and the slot inside it has nine. A new member in the middle of either record would shift all
    // later ones.
    ASSERT_TRUE(storage.has_value()) << storage.error();
    ASSERT_EQ(storage->slots.size(), 1u);
    // The label is the seventh element of the slot, after two flags, so a shift by one would put a
    // boolean here and make the read fail.
    EXPECT_EQ(storage->slots[0].label, "L");
    EXPECT_EQ(storage->live_species, "Rex");
    // The tenth element is null, which holds the place of the member and leaves it absent.
    EXPECT_FALSE(storage->cached.has_value());
}

struct WriteCase {
    const char* what;
    std::string kind;
    std::string text;
    std::string written;
};

// Input and output differ wherever the record has a fixed form of its own. Members get the
// declared order, absent ones are written as null, unlisted keys vanish and floating-point members
// gain a fraction.
TEST(PlatformRecords, ReadAndWrittenBackByteExact) {
    // The member's type decides how a number is written, not its spelling in the input.
    // `"lat":120000` is stored as a double and comes out as 120000.0, and `"alt":-0` keeps its
    // sign as -0.0. The u64 member holds 18446744073709551615 exactly, which a double could not.
    // Range is checked only as far as the type goes, so a growth of 5 passes.
    const std::vector<WriteCase> cases = {
        {"empty dinosaur", "dino", "{}", kEmptyDinosaurWritten},
        {"storage with only its required members", "storage", storage_with(""),
         "{" + kStorageRequired + R"(,"liveSpecies":null,"cached":null,"stale":null,"message":null})"},
        {"liveSpecies and stale null read as absent", "storage", storage_with(R"(,"liveSpecies":null,"stale":null)"),
         "{" + kStorageRequired + R"(,"liveSpecies":null,"cached":null,"stale":null,"message":null})"},
        {"slot without dinosaur; slot text kept", "storage", storage_slot(R"({"slot":"3"})"),
         R"({"capacity":4,"extraSlots":0,"membershipSlots":0,"baseSlots":4,"maxExtraSlots":0,"slotCostCorv":0,"slots":[)"
         R"({"slot":"3","classPath":null,"species":null,"growth":null,"isFemale":null,"isPrime":null,"label":null,)"
         R"("protected":null,"dinosaur":null}],"inGame":true,"liveSpecies":null,"cached":null,"stale":null,"message":null})"},
        {"capacity at the u32 maximum, other ranges unchecked", "storage",
         R"({"capacity":4294967295,"extraSlots":0,"membershipSlots":0,"baseSlots":0,"maxExtraSlots":0,"slotCostCorv":0,"slots":[{"slot":"x","growth":5}],"inGame":true})",
         R"({"capacity":4294967295,"extraSlots":0,"membershipSlots":0,"baseSlots":0,"maxExtraSlots":0,"slotCostCorv":0,"slots":[)"
         R"({"slot":"x","classPath":null,"species":null,"growth":5.0,"isFemale":null,"isPrime":null,"label":null,)"
         R"("protected":null,"dinosaur":null}],"inGame":true,"liveSpecies":null,"cached":null,"stale":null,"message":null})"},
        {"live answer with only its three flags", "live", R"({"online":false,"inGame":false,"hasLiveDino":false})",
         R"({"online":false,"inGame":false,"hasLiveDino":false,"name":null,"lat":null,"long":null,"alt":null,)"
         R"("lastUpdate":null,"source":null,"modError":null,"dinosaur":null,"error":null,"message":null})"},
        {"lat as an integer; lastUpdate at both ends; white space around", "live",
         " \t\r\n{" + kLiveRequired + R"(,"lat":120000,"long":-3.5,"alt":-0,"lastUpdate":18446744073709551615})" + "\n ",
         "{" + kLiveRequired +
             R"(,"name":null,"lat":120000.0,"long":-3.5,"alt":-0.0,"lastUpdate":18446744073709551615,"source":null,)"
             R"("modError":null,"dinosaur":null,"error":null,"message":null})"},
        {"unlisted keys of any value are dropped", "live",
         R"({"x":{"a":[1,{"b":null}]},"online":true,"y":[],"inGame":false,"z":null,"hasLiveDino":true,"lastUpdate":0})",
         R"({"online":true,"inGame":false,"hasLiveDino":true,"name":null,"lat":null,"long":null,"alt":null,)"
         R"("lastUpdate":0,"source":null,"modError":null,"dinosaur":null,"error":null,"message":null})"},
    };
    for (const auto& c : cases) {
        const Outcome out = read_and_write(c.kind, c.text);
        // A fatal check, because after a failed read `text` is an error message and comparing it
        // with the expected record would only add noise. It also ends the test, so later cases are
        // not run.
        ASSERT_TRUE(out.ok) << c.what << ": " << out.text;
        EXPECT_EQ(out.text, c.written) << c.what;
    }
}

// A dinosaur read from `text` and written back, compared member by member.
struct DinoCase {
    const char* what;
    std::string text;
    // Lists only the members a case is about, with values in compact JSON. The other members are
    // not compared.
    std::vector<std::pair<std::string, std::string>> members;  // key, written value
};

// Comparing chosen members keeps these cases independent of the rest of the record, where a whole
// written text would have to repeat all the nulls.
TEST(PlatformRecords, DinosaurMembersReadAsTheirKinds) {
    // Present but empty differs from absent: `[]` stays `[]` and an empty nutrients object keeps
    // its six null members, while null reads as absent. Free values such as skin and primeData
    // follow other rules than declared members: a repeated key keeps its last value instead of
    // failing, and keys come out sorted instead of in declared order.
    const std::vector<DinoCase> cases = {
        {"growth integer 1, out-of-range fractions kept", R"({"growth":1,"health":5,"blood":-1})",
         {{"growth", "1.0"}, {"health", "5.0"}, {"blood", "-1.0"}}},
        {"elderStacks at both ends", R"({"elderStacks":4294967295})", {{"elderStacks", "4294967295"}}},
        {"elderStacks zero", R"({"elderStacks":0})", {{"elderStacks", "0"}}},
        {"empty mutations stay present", R"({"mutations":[],"parentMutations":null})",
         {{"mutations", "[]"}, {"parentMutations", "null"}}},
        {"growth in another case is unlisted", R"({"Growth":0.5})", {{"growth", "null"}}},
        {"nutrients empty object vs absent", R"({"nutrients":{}})",
         {{"nutrients",
           R"({"carbValue":null,"proteinValue":null,"lipidValue":null,"maxCarbValue":null,"maxProteinValue":null,"maxLipidValue":null})"}}},
        {"nutrients with only carbValue", R"({"nutrients":{"carbValue":0.25}})",
         {{"nutrients",
           R"({"carbValue":0.25,"proteinValue":null,"lipidValue":null,"maxCarbValue":null,"maxProteinValue":null,"maxLipidValue":null})"}}},
        {"location with x and y only; negative yaw", R"({"location":{"x":1,"y":2.5,"yaw":-100}})",
         {{"location", R"({"x":1.0,"y":2.5,"z":null,"yaw":-100.0})"}}},
        {"skin of any kind, null is absent", R"({"skin":7,"primeData":null})", {{"skin", "7"}, {"primeData", "null"}}},
        {"primeData held with its keys sorted", R"({"primeData":{"cond3":"yes","cond2":true,"extra":[1,-2,3.5]}})",
         {{"primeData", R"({"cond2":true,"cond3":"yes","extra":[1,-2,3.5]})"}}},
        {"a repeated key inside a free value keeps the last", R"({"skin":{"a":1,"a":{"b":2}}})",
         {{"skin", R"({"a":{"b":2}})"}}},
        {"escapes resolved, written as UTF-8", R"({"species":"T-\"Rex\" \u00e9\ud83e\udd96\n"})",
         {{"species", "\"T-\\\"Rex\\\" \xC3\xA9\xF0\x9F\xA6\x96\\n\""}}},
    };
    for (const auto& c : cases) {
        const auto read = read_record<LiveDinosaur>(c.text);
        ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
        const auto written = to_json(*read);
        // The count stays at 33 whatever the input held, because absent members are written too. A
        // member added to the record has to be counted here as well as in the written empty
        // dinosaur.
        ASSERT_EQ(written.size(), 33u);
        for (const auto& [key, value] : c.members) {
            // Going through the compact text shows the difference between 1 and 1.0, which a
            // comparison of numeric values could miss.
            EXPECT_EQ(base::to_compact_json(written.at(key)), value) << c.what << ": " << key;
        }
    }
}

// Starts from records built in code, so the writer is tested on values that no input text has
// shaped beforehand.
TEST(PlatformRecords, FullRecordsSurviveAWriteAndAReadUnchanged) {
    StoragePayload storage;
    storage.capacity = 40;
    storage.in_game = true;
    storage.live_species = "Allosaurus";
    storage.stale = false;
    StorageSlot slot;
    slot.slot = "7";
    slot.species = "Allosaurus";
    slot.growth = 0.8125;
    // The underscore exists only in C++, where `protected` is a keyword; the JSON key is written
    // without it.
    slot.protected_ = true;
    LiveDinosaur dino;
    dino.species = "Allosaurus";
    dino.elder_stacks = 3;
    // The empty second entry must survive as an entry of its own, so the list has to come back
    // with two elements.
    dino.mutations = TextList{"Hematophagy", ""};
    dino.nutrients = LiveNutrients{.carb_value = 1, .protein_value = 2, .lipid_value = 3};
    // The values probe number printing: a large exponent, the smallest positive double, and 0.1,
    // which has no exact binary form. Each needs enough digits to read back to the same double.
    // The yaw is left unset to have an absent member beside them.
    dino.location = LiveLocation{.x = -1e300, .y = 5e-324, .z = 0.1};
    dino.skin = base::Json::parse(R"({"b":[1,2],"a":"x"})");
    dino.max_food_value = 1e16;
    slot.dinosaur = dino;
    // The second slot has nothing but its required text, so a full and a nearly empty slot go
    // through the same array.
    storage.slots = {slot, StorageSlot{.slot = "8"}};

    const std::string text = write_record(storage);
    const auto again = read_storage_payload(text);
    ASSERT_TRUE(again.has_value()) << again.error();
    // Compares the records member by member, doubles included, so a number printed with too few
    // digits fails here.
    EXPECT_EQ(*again, storage);
    // Writing again must give the same bytes, so a record may be read and stored repeatedly
    // without its text drifting.
    EXPECT_EQ(write_record(*again), text);
    // Pins the exponent form: no plus sign and no added fraction, so 1e16 stays `1e16`, whereas
    // 120000 is written as 120000.0.
    EXPECT_NE(text.find(R"("location":{"x":-1e300,"y":5e-324,"z":0.1,"yaw":null})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("maxFoodValue":1e16,"primeData":null)"), std::string::npos) << text;

    LiveDinoPayload live{.online = true, .in_game = true, .has_live_dino = true, .last_update = 1700000000000};
    live.dinosaur = dino;
    // JSON has no spelling for NaN or infinity, so both are written as null. They would read back
    // as absent and NaN is not equal to itself, which is why only the text is checked here and not
    // a second read.
    live.dinosaur->growth = std::numeric_limits<double>::quiet_NaN();
    live.lat = std::numeric_limits<double>::infinity();
    const std::string live_text = write_record(live);
    EXPECT_NE(live_text.find(R"("lat":null)"), std::string::npos);
    EXPECT_NE(live_text.find(R"("growth":null)"), std::string::npos);
}

// Depth counts from the outermost value of the answer, not from the start of the free value, so
// the room left for a skin depends on where it sits.
TEST(PlatformRecords, NestingDeeperThan127LevelsInKeptValuesFails) {
    // The answer is level 1 and its dinosaur level 2, so the skin holds 125 more levels.
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // 1 for the answer, 1 for the dinosaur and 125 for the skin make 127, the last depth accepted.
    // One more bracket pair makes 128 and fails.
    EXPECT_TRUE(read_live_dino_payload(live_dino(R"({"skin":)" + nested(125) + "}")).has_value());
    const auto deep = read_live_dino_payload(live_dino(R"({"skin":)" + nested(126) + "}"));
    ASSERT_FALSE(deep.has_value());
    // Stops before the column number, so the test does not depend on which bracket the reader
    // reports.
    EXPECT_EQ(deep.error().rfind("recursion limit exceeded at line 1 column", 0), 0u) << deep.error();
    // Unlisted values are skipped at any depth.
    EXPECT_TRUE(read_live_dino_payload(live_with(R"(,"unlisted":)" + nested(5000))).has_value());
    // The same limit for untyped answers.
    EXPECT_TRUE(read_json_value(nested(127)).has_value());
    EXPECT_FALSE(read_json_value(nested(128)).has_value());
}

// Positions count from 1 and refer to the place where the reader noticed the problem, which need
// not be where the mistake was made.
TEST(PlatformRecords, FailuresNameTheirLineAndColumn) {
    const auto read = read_storage_payload("{\n  \"capacity\": 4,\n  \"slots\": \"none\"\n}");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "invalid type: string \"none\", expected a sequence at line 3 column 17");
    const auto missing = read_storage_payload("{\n\"capacity\":1\n}");
    // Absence is known only once the object closes, so the error points at the closing brace,
    // alone on the third line.
    EXPECT_EQ(missing.error(), "missing field `extraSlots` at line 3 column 1");
}

// Without a record there are no declared members, so only the JSON syntax and the number forms are
// left to check.
TEST(PlatformRecords, UntypedAnswerValues) {
    EXPECT_EQ(read_json_value(" null ").value(), base::Json(nullptr));
    // A repeated key keeps its last value here, as in free values inside records, while a declared
    // member given twice makes a record fail.
    EXPECT_EQ(read_json_value(R"({"a":1,"a":2})").value(), base::Json::parse(R"({"a":2})"));
    // Covers three kinds of number: -0 turns into floating point to keep its sign, the largest u64
    // stays an exact integer, and -3 stays a signed one.
    EXPECT_EQ(base::to_compact_json(read_json_value("[-0,1.5,18446744073709551615,-3]").value()),
              "[-0.0,1.5,18446744073709551615,-3]");
    // An empty text is a failure and not a null value, so callers can tell the two apart.
    EXPECT_FALSE(read_json_value("").has_value());
    EXPECT_FALSE(read_json_value("{} {}").has_value());
    EXPECT_FALSE(read_json_value("\xEF\xBB\xBF{}").has_value());
}

// The platform records that the page tests script (web/test/core-samples.json) are ones the core
// writes: each, read and written back, comes out byte for byte: every key, in its declared order,
// of its kind.
TEST(PlatformRecords, ThePageTestsSamplesAreRecordsAsTheCoreWritesThem) {
    const auto records = core_samples::records();
    // Pairs the name of a sample with the kind read_and_write expects, as the two use different
    // words.
    const std::pair<const char*, std::string> kinds[] = {{"LiveDinosaur", "dino"}, {"StoragePayload", "storage"}};
    for (const auto& [name, kind] : kinds) {
        // Compacting takes away the sample's spacing, so what is left to differ is the keys, their
        // order and the form of the values.
        const std::string text = base::to_compact_json(records.at(name));
        const auto out = read_and_write(kind, text);
        ASSERT_TRUE(out.ok) << name << ": " << out.text;
        EXPECT_EQ(out.text, text) << name;
    }
    // A slot has no kind of its own in read_and_write, so it travels inside a storage answer and
    // is then looked for in the output. Finding it as an unbroken piece of text proves the same as
    // an exact comparison.
    const std::string slot = base::to_compact_json(records.at("StorageSlot"));
    const auto in_storage = read_and_write("storage", storage_slot(slot));
    ASSERT_TRUE(in_storage.ok) << in_storage.text;
    EXPECT_NE(in_storage.text.find(slot), std::string::npos) << in_storage.text;

    // Counts the samples compared, since a name without samples would leave the loop body unrun
    // and the test would pass without checking anything.
    std::size_t payloads = 0;
    for (const char* name : {"corvanth_refresh_storage", "corvanth://storage"}) {
        for (const auto& sample : core_samples::of(name)) {
            const std::string text = base::to_compact_json(*sample.answer);
            const auto out = read_and_write("storage", text);
            ASSERT_TRUE(out.ok) << sample.label() << ": " << out.text;
            EXPECT_EQ(out.text, text) << sample.label();
            ++payloads;
        }
    }
    // Exactly two storage answers are expected over both names, so adding or removing such a
    // sample means changing this number.
    EXPECT_EQ(payloads, 2U);
}

}  // namespace
