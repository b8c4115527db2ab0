// The live dinosaur's pure rules: the merge of a fast answer into what the same dinosaur said
// before, the map position and heading, the dino update built from an answer, the poll interval
// setting and the dinosaur alerts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "corvanth/dino_alerts.hpp"
#include "corvanth/live_dino.hpp"
#include "corvanth_live/live_dino_update.hpp"
#include "corvanth_live/platform_live.hpp"
#include "store/settings_defaults.hpp"

namespace {

using namespace thevorn_overlay_lib;
using corvanth::LiveDinoPayload;
using corvanth::LiveDinosaur;

// The three flags the platform always sends default to false here.
LiveDinoPayload answer(std::string_view json) {
    // The text is parsed to add the flags, dumped again and given to the program's own reader, so
    // a test's answer is read as one from the platform would be. Dumping keeps every bit of a
    // number, which the tests that change 3700 to 3700.0000000000005 need.
    auto value = base::Json::parse(json);
    for (const char* flag : {"online", "inGame", "hasLiveDino"}) {
        // A flag the test gives itself is left as it is.
        if (!value.contains(flag)) value[flag] = false;
    }
    const auto text = value.dump();
    auto payload = corvanth::read_live_dino_payload(text);
    // The streamed part is evaluated only when the check fails, so the error is not asked of a
    // payload that was read well. The test then goes on with an empty payload.
    EXPECT_TRUE(payload.has_value()) << json << " " << payload.error();
    return payload.value_or(LiveDinoPayload{});
}

// The "dino://update" texts the pages are sent, in order.
struct DinoUpdateTexts final : store::PageEvents {
    void emit(std::string_view, const base::OrderedJson&) override {}
    void emit(std::string_view, const base::Json&) override {}
    void emit_direct(std::string_view, const base::OrderedJson&) override {}
    // Updates reach the pages as ready text through this call. Other names are dropped, so that a
    // text's index is the index of the answer that made it.
    void emit_json_text(std::string_view name, std::string text) override {
        if (name == vornpilot::kDinoUpdateEvent) texts.push_back(std::move(text));
    }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
    std::vector<std::string> texts;
};

// The live dinosaur as the program wires it: the board, a clock held at one moment and the
// texts sent to the pages.
struct LiveRig {
    // The order of the members matters: env() runs while live is being built and hands over the
    // board, the clock and the events, which must exist by then. The environment holds the
    // addresses of the first two, so a rig has to stay where it was made.
    vornpilot::DinoBoard board;
    // This moment comes back as "fetchedAtMs":1700000000123 in the expected texts.
    base::ManualClock clock{base::WallTime{} + std::chrono::milliseconds(1700000000123)};
    std::shared_ptr<DinoUpdateTexts> events = std::make_shared<DinoUpdateTexts>();
    corvanth_live::PlatformLive live{env()};

private:
    corvanth_live::PlatformLiveEnv env() {
        corvanth_live::PlatformLiveEnv made;
        // A port and a path are in the address to show what becomes of them: the update's domain
        // keeps the whole of it, while its server text is "platform.example:8443".
        made.site.base_url = "https://platform.example:8443/api";
        // The same number the tests pass to apply_live_dino with each answer, so the two agree.
        made.token_generation = [] { return std::uint64_t{4}; };
        made.events = events;
        made.board = &board;
        made.clock = &clock;
        return made;
    }
};

// Carries what a fast answer leaves out. Its species, class path, growth of 0.40 and maximum
// health of 1200 are what the second answers of the merge test are measured against.
const std::string kFull =
    R"({"inGame":true,"hasLiveDino":true,"dinosaur":{"species":"Rex","classPath":"BP_Rex_C","growth":0.40,)"
    R"("nutrients":{"carbValue":1,"proteinValue":2,"lipidValue":3},"skin":{"a":1},"primeData":{"cond1":true},)"
    R"("mutations":["Hemomania"],"elderStacks":2,"extended":true,"maxHealth":1200,"gender":"female"}})";

TEST(LiveDinoMerge, AFastAnswerIsCompletedFromTheSameDinosaurOnly) {
    struct Case {
        std::string name;
        std::string second;
        bool completed;
        bool keeps_maxima;
    };
    // The first case grows from 0.40 to 0.405 and keeps the old maximum health; the second grows
    // to 0.45, is still the same dinosaur by its species, but loses the maximum. The third has the
    // very same growth and gets nothing, as neither its class path nor its species match. The
    // empty list, the 0 and the false of the first case do not count as news: the earlier
    // mutations, stacks and flag take their place.
    const Case cases[] = {
        {"same class path", R"({"inGame":true,"dinosaur":{"classPath":"BP_Rex_C","growth":0.405,"mutations":[],"elderStacks":0,"extended":false}})", true, true},
        {"same species, other class path", R"({"inGame":true,"dinosaur":{"classPath":"BP_Other","species":"Rex","growth":0.45}})", true, false},
        {"another dinosaur", R"({"inGame":true,"dinosaur":{"classPath":"BP_Tri_C","species":"Tri","growth":0.40}})", false, false},
    };
    for (const auto& c : cases) {
        // As the program keeps them: each record made in the block the last one let go of.
        const auto spare = std::make_shared<base::SpareBlock>();
        // Read and replaced by each merge: it goes in as the dinosaur known so far and comes out
        // as the completed one. It starts empty, so the full answer has nothing to be completed
        // from.
        std::shared_ptr<const LiveDinosaur> previous;
        const auto first = corvanth::merge_live_dino(answer(kFull), previous, spare);
        const auto second = corvanth::merge_live_dino(answer(c.second), previous, spare);
        const auto& d = *second->dinosaur;
        EXPECT_EQ(d.nutrients.has_value(), c.completed) << c.name;
        EXPECT_EQ(d.skin.has_value(), c.completed) << c.name;
        EXPECT_EQ(d.prime_data.has_value(), c.completed) << c.name;
        // An absent value compares unequal to these, so the same lines serve the case where
        // nothing may be carried over.
        EXPECT_EQ(d.mutations == std::optional<corvanth::TextList>({"Hemomania"}), c.completed) << c.name;
        EXPECT_EQ(d.elder_stacks == 2u, c.completed) << c.name;
        EXPECT_EQ(d.extended == true, c.completed) << c.name;
        EXPECT_EQ(d.max_health.has_value(), c.keeps_maxima) << c.name;
        ASSERT_TRUE(previous) << c.name;
        EXPECT_EQ(*previous, d) << c.name;
        // The same object, not an equal copy: the answer and the remembered dinosaur share one
        // record.
        EXPECT_EQ(previous.get(), &d) << c.name;
    }
}

TEST(LiveDinoMerge, AnAnswerWithoutADinosaurForgetsItOnlyOutOfGame) {
    std::shared_ptr<const LiveDinosaur> previous;
    corvanth::merge_live_dino(answer(kFull), previous);
    // Still in the game, so a missing dinosaur is taken as a gap: what was known stays and can
    // complete a later fast answer.
    corvanth::merge_live_dino(answer(R"({"inGame":true})"), previous);
    EXPECT_TRUE(previous);
    corvanth::merge_live_dino(answer(R"({"inGame":false})"), previous);
    EXPECT_FALSE(previous);
}

TEST(LiveDinoPosition, LatLongFirstThenTheLocationSwapped) {
    struct Case {
        std::string json;
        std::optional<corvanth::LivePosition> at;
    };
    // The location's y becomes the first coordinate and its x the second, so x 100, y 200 reads as
    // 200, 100. The heading is the yaw turned by 90 degrees and brought into 0 to 360: 270 gives
    // 360, hence 0, and -100 gives -10, hence 350. The heading comes from the location even where
    // lat and long give the place. An untold altitude reads as 0, and lat without long is no
    // position.
    const Case cases[] = {
        {R"({"lat":1,"long":2,"alt":3})", corvanth::LivePosition{1, 2, 3, std::nullopt}},
        {R"({"lat":1,"long":2,"dinosaur":{"location":{"x":100,"y":200,"yaw":270}}})", corvanth::LivePosition{1, 2, 0, 0.0}},
        {R"({"dinosaur":{"location":{"x":100,"y":200,"z":5,"yaw":-100}}})", corvanth::LivePosition{200, 100, 5, 350.0}},
        {R"({"dinosaur":{"location":{"x":100,"y":200}}})", corvanth::LivePosition{200, 100, 0, std::nullopt}},
        {R"({"lat":1,"dinosaur":{}})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(corvanth::live_position(answer(c.json)), c.at) << c.json;
}

TEST(LiveDinoUpdate, PanelFromAnAnswer) {
    struct Growth {
        double growth;
        double pct;
        std::string text;
    };
    // Halves round to the even number: 75.5 is written "76%" but 74.5 "74%". Growth outside 0 to 1
    // is brought to the nearest end before it is shown, so 1.2 gives 100 and -0.1 gives 0.
    for (const auto& g : {Growth{0.755, 75.5, "76%"}, Growth{0.745, 74.5, "74%"}, Growth{1.2, 100, "100%"},
                          Growth{-0.1, 0, "0%"}}) {
        auto payload = answer(R"({"inGame":true,"dinosaur":{"species":"Rex"}})");
        payload.dinosaur->growth = g.growth;
        const auto update = corvanth_live::dino_update_from_live(payload, "https://plat.example", {});
        EXPECT_DOUBLE_EQ(*update.player->growthPct, g.pct);
        EXPECT_EQ(update.player->growth, g.text);
    }
    // Each value tries one rule of the panel. A stamina of 1.2 is too far above a full bar and a
    // maximum hunger of 0 gives no scale, so both stats are left out; health is the share times
    // the maximum, 0.5 of 1200 being 600. A locked damage of 2 is cut to 1, and blood of 0.9 is a
    // loss of 0.1.
    auto payload = answer(
        R"({"inGame":true,"hasLiveDino":true,"lat":1,"long":2,"message":"m","dinosaur":{"species":"Tyrannosaurus","health":0.5,"maxHealth":1200,)"
        R"("stamina":1.2,"maxStamina":100,"hunger":0.5,"maxHunger":0,"blood":0.9,"lockedDamage":2,"gender":"FEMALE",)"
        R"("primeData":{"cond3":true,"cond5":1}}})");
    const auto update = corvanth_live::dino_update_from_live(payload, "http://127.0.0.1:8123", {});
    const auto& panel = *update.player;
    EXPECT_EQ(update.domain, "http://127.0.0.1:8123");
    EXPECT_EQ(panel.server, "127.0.0.1:8123");
    EXPECT_EQ(panel.health->raw, "600 / 1200");
    EXPECT_FALSE(panel.stamina.has_value());
    EXPECT_FALSE(panel.hunger.has_value());
    EXPECT_EQ(panel.female, true);
    EXPECT_DOUBLE_EQ(*panel.weightKg, 1200);
    EXPECT_TRUE(panel.biteForce.has_value());
    // One minus 0.9 is not exactly 0.1 in binary, so this is compared with a tolerance.
    EXPECT_NEAR(*panel.bloodLoss, 0.1, 1e-12);
    EXPECT_EQ(panel.fracture, 1.0);
    ASSERT_EQ(panel.primeQuests.size(), 10u);
    // The third quest alone is done: cond3 is a true boolean, while the number 1 given for cond5
    // does not count.
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(panel.primeQuests[k].completed, k == 2) << k;
    EXPECT_EQ(update.liveMapAvailable, true);
    EXPECT_FALSE(update.error.has_value());

    // Without a live dinosaur the platform's message becomes the update's error, and there is no
    // panel.
    const auto gone = corvanth_live::dino_update_from_live(answer(R"({"hasLiveDino":false,"message":"offline"})"), "https://p", {});
    EXPECT_EQ(gone.error, "offline");
    EXPECT_FALSE(gone.player.has_value());
    EXPECT_EQ(gone.liveMapAvailable, false);
    EXPECT_EQ(corvanth_live::platform_server_name("https://platform.example"), "platform.example");
}

// The texts "dino://update" carries for answers in turn, as the pages have been reading them: a
// full answer, a fast one completed from it, one that grew (old maxima dropped), a stranger
// dinosaur with text to escape, one without a dinosaur. The kept answer is the completed one.
TEST(LiveDinoUpdate, TheEventTextsOfAnswersInTurn) {
    const std::string full =
        R"({"online":true,"inGame":true,"hasLiveDino":true,"name":"Rastreadora","lat":279339.9,"long":-347407.1,"alt":1200,)"
        R"("dinosaur":{"species":"Allosaurus","classPath":"BP_Allosaurus_C","gender":"Female","growth":0.75,"health":0.9,)"
        R"("stamina":0.8,"hunger":0.7,"thirst":0.6,"oxygen":1,"blood":1,"lockedDamage":0,"food":0.5,"waterLevel":0.5,)"
        R"("rottenValue":0,"isPrime":true,"primeElder":false,"elderStacks":2,"malnutrition":false,)"
        R"("mutations":["Hematophagy","Reinforced Tendons","Cellular Regeneration"],"parentMutations":["Featherweight"],)"
        R"("elderMutationsA":[],"elderMutationsB":[],"unlockRequiredMutations":["Efficient Digestion"],)"
        R"("nutrients":{"carbValue":120.5,"proteinValue":300,"lipidValue":80,"maxCarbValue":400,"maxProteinValue":400,)"
        R"("maxLipidValue":400},"location":{"x":-347407.1,"y":279339.9,"z":1200.5,"yaw":87.5},)"
        R"("skin":{"pattern":3,"colors":["#aabbcc","#112233","#445566"],"variant":"forest"},"extended":true,)"
        R"("maxHealth":3700,"maxStamina":100,"maxHunger":100,"maxThirst":100,"maxFoodValue":400,)"
        R"("primeData":{"cond1":true,"cond2":false,"cond3":true,"cond4":false,"cond5":true}}})";
    // Chosen for its number texts: 0.333333 of 3700 is shown as "1233.3", a hunger of -0.0 as "0"
    // while its number stays -0.0, and a thirst of 1.00009, a hair above full, is accepted and
    // shown as "100". The maxima come from the full answer, since growth moved only from 0.75 to
    // 0.7512.
    const std::string fast =
        R"({"online":true,"inGame":true,"hasLiveDino":true,"dinosaur":{"species":"Allosaurus","growth":0.7512,)"
        R"("health":0.333333,"stamina":1,"hunger":-0.0,"thirst":1.00009,"mutations":[]}})";
    // Growth jumps from 0.7512 to 0.9, so the old maxima no longer hold: health, hunger and thirst
    // become null and stamina is left out, even though a health share was sent. Nutrients and
    // prime conditions are still carried over. The weight stays at 3700.0, so it does not depend
    // on the dropped maximum.
    const std::string grew =
        R"({"online":true,"inGame":true,"hasLiveDino":true,"dinosaur":{"species":"Allosaurus","growth":0.9,"health":0.5}})";
    // Nothing of the Allosaurus may show up here, hence no nutrition in the expected text. The
    // panel is made although the player is not in the game, with "online" false. Half of 1e300
    // does not fit a 64-bit integer and its text stops at 9223372036854775807, while the number
    // itself stays 5e299. Blood of 1.5 gives a loss of 0, not a negative one.
    const std::string stranger =
        R"({"online":true,"inGame":false,"hasLiveDino":true,"dinosaur":{"species":"Pter\u00f3\"dactyl\"\u0001",)"
        R"("growth":0.125,"health":0.5,"maxHealth":1e300,"stamina":0.25,"maxStamina":12345.678,"gender":"male",)"
        R"("blood":1.5,"lockedDamage":0.25,"primeData":{"cond2":true,"cond7":true}}})";
    const std::string none = R"({"online":true,"inGame":false,"hasLiveDino":false,"message":"Sin dinosaurio \u00e9"})";

    LiveRig rig;
    auto& events = rig.events;
    auto& live = rig.live;
    // One rig takes all five in turn, because each answer is merged with what the ones before it
    // left; in another order the texts would differ.
    for (const auto* text : {&full, &fast, &grew, &stranger, &none}) live.apply_live_dino(answer(*text), 4);
    // Taken after the last answer, so it holds the one without a dinosaur and its message.
    const auto kept = live.platform_snapshot().live;
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->message, "Sin dinosaurio \u00e9");
    ASSERT_EQ(events->texts.size(), 5u);
    // Compared byte by byte, so the order of the keys, the way numbers are written (75.0, not 75)
    // and the split between null and left out are all fixed. An absent health, hunger or thirst is
    // written as null; an absent stamina, nutrition, bite force or sprint has no key. The map flag
    // is true in the first text alone, the one answer with lat and long.
    const std::vector<std::string> expected = {
        "{\"domain\":\"https://platform.example:8443/api\",\"fetchedAtMs\":1700000000123,\"player\":{\"dinoNa"
        "me\":\"Allosaurus\",\"online\":true,\"growth\":\"75%\",\"growthPct\":75.0,\"health\":{\"raw\":\"3330"
        " / 3700\",\"current\":3330.0,\"max\":3700.0},\"hunger\":{\"raw\":\"70 / 100\",\"current\":70.0,\"max"
        "\":100.0},\"thirst\":{\"raw\":\"60 / 100\",\"current\":60.0,\"max\":100.0},\"primeQuests\":[{\"text"
        "\":\"Visit a Sanctuary as a juvenile\",\"completed\":true},{\"text\":\"Get nested in\",\"completed\""
        ":false},{\"text\":\"Get perfect diet (1% of each)\",\"completed\":true},{\"text\":\"Visit Mass Migra"
        "tion zone\",\"completed\":false},{\"text\":\"Visit 2 Migration zones\",\"completed\":true},{\"text\""
        ":\"Visit 4 Patrol zones\",\"completed\":false},{\"text\":\"Never be Infertile\",\"completed\":false}"
        ",{\"text\":\"Never get Muscle spasms\",\"completed\":false},{\"text\":\"Raise children to Subadult\""
        ",\"completed\":false},{\"text\":\"Be a Hypsi, Troodon, Beipi, Dryo or Deino\",\"completed\":false}],"
        "\"primeStatus\":{\"state\":\"failed\",\"missing\":[],\"done\":3,\"required\":5},\"stamina\":{\"raw\""
        ":\"80 / 100\",\"current\":80.0,\"max\":100.0},\"nutrition\":{\"carb\":120.5,\"protein\":300.0,\"lipi"
        "d\":80.0},\"server\":\"platform.example:8443\",\"female\":true,\"weightKg\":3700.0,\"biteForce\":175"
        ".0,\"sprintKmh\":39.8,\"bloodLoss\":0.0,\"fracture\":0.0},\"map\":null,\"layoutChanged\":false,\"liv"
        "eMapAvailable\":true,\"error\":null}",
        "{\"domain\":\"https://platform.example:8443/api\",\"fetchedAtMs\":1700000000123,\"player\":{\"dinoNa"
        "me\":\"Allosaurus\",\"online\":true,\"growth\":\"75%\",\"growthPct\":75.12,\"health\":{\"raw\":\"123"
        "3.3 / 3700\",\"current\":1233.3320999999999,\"max\":3700.0},\"hunger\":{\"raw\":\"0 / 100\",\"curren"
        "t\":-0.0,\"max\":100.0},\"thirst\":{\"raw\":\"100 / 100\",\"current\":100.00899999999999,\"max\":100"
        ".0},\"primeQuests\":[{\"text\":\"Visit a Sanctuary as a juvenile\",\"completed\":true},{\"text\":\"G"
        "et nested in\",\"completed\":false},{\"text\":\"Get perfect diet (1% of each)\",\"completed\":true},"
        "{\"text\":\"Visit Mass Migration zone\",\"completed\":false},{\"text\":\"Visit 2 Migration zones\","
        "\"completed\":true},{\"text\":\"Visit 4 Patrol zones\",\"completed\":false},{\"text\":\"Never be Inf"
        "ertile\",\"completed\":false},{\"text\":\"Never get Muscle spasms\",\"completed\":false},{\"text\":"
        "\"Raise children to Subadult\",\"completed\":false},{\"text\":\"Be a Hypsi, Troodon, Beipi, Dryo or "
        "Deino\",\"completed\":false}],\"primeStatus\":{\"state\":\"failed\",\"missing\":[],\"done\":3,\"requ"
        "ired\":5},\"stamina\":{\"raw\":\"100 / 100\",\"current\":100.0,\"max\":100.0},\"nutrition\":{\"carb"
        "\":120.5,\"protein\":300.0,\"lipid\":80.0},\"server\":\"platform.example:8443\",\"female\":true,\"we"
        "ightKg\":3700.0,\"biteForce\":175.0,\"sprintKmh\":39.8,\"bloodLoss\":0.0,\"fracture\":0.0},\"map\":n"
        "ull,\"layoutChanged\":false,\"liveMapAvailable\":false,\"error\":null}",
        "{\"domain\":\"https://platform.example:8443/api\",\"fetchedAtMs\":1700000000123,\"player\":{\"dinoNa"
        "me\":\"Allosaurus\",\"online\":true,\"growth\":\"90%\",\"growthPct\":90.0,\"health\":null,\"hunger\""
        ":null,\"thirst\":null,\"primeQuests\":[{\"text\":\"Visit a Sanctuary as a juvenile\",\"completed\":t"
        "rue},{\"text\":\"Get nested in\",\"completed\":false},{\"text\":\"Get perfect diet (1% of each)\",\""
        "completed\":true},{\"text\":\"Visit Mass Migration zone\",\"completed\":false},{\"text\":\"Visit 2 M"
        "igration zones\",\"completed\":true},{\"text\":\"Visit 4 Patrol zones\",\"completed\":false},{\"text"
        "\":\"Never be Infertile\",\"completed\":false},{\"text\":\"Never get Muscle spasms\",\"completed\":f"
        "alse},{\"text\":\"Raise children to Subadult\",\"completed\":false},{\"text\":\"Be a Hypsi, Troodon,"
        " Beipi, Dryo or Deino\",\"completed\":false}],\"primeStatus\":{\"state\":\"failed\",\"missing\":[],"
        "\"done\":3,\"required\":5},\"nutrition\":{\"carb\":120.5,\"protein\":300.0,\"lipid\":80.0},\"server"
        "\":\"platform.example:8443\",\"female\":true,\"weightKg\":3700.0,\"biteForce\":175.0,\"sprintKmh\":3"
        "9.8,\"bloodLoss\":0.0,\"fracture\":0.0},\"map\":null,\"layoutChanged\":false,\"liveMapAvailable\":fa"
        "lse,\"error\":null}",
        "{\"domain\":\"https://platform.example:8443/api\",\"fetchedAtMs\":1700000000123,\"player\":{\"dinoNa"
        "me\":\"Pter\xc3\xb3\\\"dactyl\\\"\\u0001\",\"online\":false,\"growth\":\"12%\",\"growthPct\":12.5,\""
        "health\":{\"raw\":\"9223372036854775807 / 9223372036854775807\",\"current\":5e299,\"max\":1e300},\"h"
        "unger\":null,\"thirst\":null,\"primeQuests\":[{\"text\":\"Visit a Sanctuary as a juvenile\",\"comple"
        "ted\":false},{\"text\":\"Get nested in\",\"completed\":true},{\"text\":\"Get perfect diet (1% of eac"
        "h)\",\"completed\":false},{\"text\":\"Visit Mass Migration zone\",\"completed\":false},{\"text\":\"V"
        "isit 2 Migration zones\",\"completed\":false},{\"text\":\"Visit 4 Patrol zones\",\"completed\":false"
        "},{\"text\":\"Never be Infertile\",\"completed\":true},{\"text\":\"Never get Muscle spasms\",\"compl"
        "eted\":false},{\"text\":\"Raise children to Subadult\",\"completed\":false},{\"text\":\"Be a Hypsi, "
        "Troodon, Beipi, Dryo or Deino\",\"completed\":false}],\"primeStatus\":{\"state\":\"pending\",\"missi"
        "ng\":[\"spasms\",\"diet\",\"migration\",\"patrol\",\"sanctuary\"],\"done\":2,\"required\":5},\"stami"
        "na\":{\"raw\":\"3086.4 / 12345.7\",\"current\":3086.4195,\"max\":12345.678},\"server\":\"platform.ex"
        "ample:8443\",\"female\":false,\"weightKg\":1e300,\"bloodLoss\":0.0,\"fracture\":0.25},\"map\":null,"
        "\"layoutChanged\":false,\"liveMapAvailable\":false,\"error\":null}",
        "{\"domain\":\"https://platform.example:8443/api\",\"fetchedAtMs\":1700000000123,\"player\":null,\"ma"
        "p\":null,\"layoutChanged\":false,\"liveMapAvailable\":false,\"error\":\"Sin dinosaurio \xc3\xa9\"}",
    };
    EXPECT_EQ(events->texts, expected);
}

// Answer after answer, the event is the text of the update built afresh from the kept answer:
// an answer whose panel is the one on the board is sent again with its own time and error, and
// every input of the panel that changes (by one bit of a number too), another source's update
// on the board or a cleared board has the panel written anew.
TEST(LiveDinoUpdate, RepeatedPanelFollowsEveryChangeOfItsInputs) {
    const auto base = base::Json::parse(
        R"({"online":true,"inGame":true,"hasLiveDino":true,"lat":1,"long":2,"dinosaur":{"species":"Allosaurus",)"
        R"("gender":"Female","growth":0.75,"health":0.9,"maxHealth":3700,"hunger":0.7,"maxHunger":100,"thirst":0.6,)"
        R"("maxThirst":100,"stamina":0.8,"maxStamina":100,"blood":1,"lockedDamage":0,"mutations":["Hematophagy"],)"
        R"("nutrients":{"carbValue":120.5,"proteinValue":300,"lipidValue":80},"primeData":{"cond1":true,"cond3":true}}})");
    // A marker and not a value: null would leave the key in the answer, which is a different input
    // from a key that is absent.
    const base::Json kGone = "gone";  // the key is taken out
    // The changes add up, each made to the answer the step before left. An empty path sends the
    // same answer again. The pairs of 0.0 and -0.0 are there because the two compare equal and yet
    // are written differently, so a panel kept after a plain comparison would show the old sign.
    // 3700.0000000000005 is the next double after 3700.
    const std::pair<const char*, base::Json> changes[] = {
        {"", nullptr},
        {"", nullptr},
        {"/dinosaur/growth", 0.7501},
        {"/dinosaur/growth", 0.0},
        {"/dinosaur/growth", -0.0},
        {"/dinosaur/growth", 0.75},
        {"/dinosaur/health", 0.91},
        {"/dinosaur/health", -0.0},
        {"/dinosaur/maxHealth", 3700.0000000000005},
        {"/dinosaur/hunger", 0.71},
        {"/dinosaur/maxHunger", 101},
        {"/dinosaur/thirst", 0.61},
        {"/dinosaur/maxThirst", 99},
        {"/dinosaur/stamina", 0.81},
        {"/dinosaur/maxStamina", 1e300},
        {"/dinosaur/blood", 0.5},
        {"/dinosaur/lockedDamage", -0.0},
        {"/dinosaur/nutrients/carbValue", 121},
        {"/dinosaur/nutrients/proteinValue", -0.0},
        {"/dinosaur/nutrients/lipidValue", kGone},
        {"/dinosaur/gender", "FEMALE"},
        {"/dinosaur/gender", "male"},
        {"/dinosaur/primeData/cond2", true},
        {"/dinosaur/primeData/cond2", "yes"},
        {"/dinosaur/primeData/cond9", true},
        {"/dinosaur/mutations", base::Json::array({"Hematophagy", "Featherweight"})},
        {"/dinosaur/species", "Carnotaurus"},
        {"/dinosaur/species", kGone},
        {"/dinosaur/classPath", "BP_Allosaurus_C"},
        {"/inGame", false},
        {"/inGame", true},
        {"/error", "e"},
        {"/error", kGone},
        {"/lat", kGone},
        {"/hasLiveDino", false},
        {"/message", "Sin dinosaurio"},
        {"/hasLiveDino", true},
        {"", nullptr},
    };
    LiveRig rig;
    auto& board = rig.board;
    auto& clock = rig.clock;
    auto& events = rig.events;
    auto& live = rig.live;
    // The update built afresh from the answer kept, as the board publishes it.
    const auto expected = [&] {
        // Built from the kept answer and not from the one just sent, because the merge may have
        // completed it from earlier ones.
        const auto kept = live.platform_snapshot().live;
        EXPECT_TRUE(kept.has_value());
        auto update = corvanth_live::dino_update_from_live(kept.value_or(LiveDinoPayload{}),
                                                           "https://platform.example:8443/api", clock.wall_now());
        // The update made from an answer has no prime status yet; the board adds it when it
        // publishes, so it is worked out here in the same way.
        if (update.player) update.player->primeStatus = vornpilot::prime_summary(update.player->primeQuests, update.player->growthPct);
        return vornpilot::write_dino_update_text(update);
    };
    auto json = base;
    const auto apply = [&](const std::string& step) {
        // Each step gets its own time, so a text sent again unchanged from the step before would
        // not pass.
        clock.advance(std::chrono::milliseconds(1));
        live.apply_live_dino(answer(json.dump()), 4);
        // Without this check back() would be called on an empty list. It leaves the lambda only;
        // the remaining steps still run.
        ASSERT_FALSE(events->texts.empty()) << step;
        EXPECT_EQ(events->texts.back(), expected()) << step;
    };
    for (const auto& [path, value] : changes) {
        if (*path != '\0') {
            const base::Json::json_pointer at(path);
            if (value == kGone) {
                // The key is erased from its parent object, found by cutting the last part off the
                // path.
                json[at.parent_pointer()].erase(at.back());
            } else {
                // Makes the key when it is not there yet, as for cond2, cond9 or the error.
                json[at] = value;
            }
        }
        apply(fmt::format("{} {}", path, value.dump()));
    }
    // Another source's update in between, then a cleared board: the same answer again each time.
    vornpilot::DinoUpdate other;
    other.domain = "other";
    other.player = vornpilot::PlayerPanel{};
    // Puts a panel on the board that the live source did not write. The next live answer, though
    // the same as before, must not take the board's panel for its own; the second one then repeats
    // a panel that is its own again.
    ASSERT_TRUE(board.publish(other, *events));
    apply("after another source");
    apply("again after another source");
    // Now the board has no panel at all to send again.
    board.clear();
    apply("after a clear");
    apply("again after a clear");
    // One text for each change, four for the answers applied after the loop, and one that the
    // other source's publish sent; clearing the board sends none.
    EXPECT_EQ(events->texts.size(), std::size(changes) + 5);
}

// An update written over one that held another dinosaur (every field set, lists longer) reads
// as one built afresh.
TEST(LiveDinoUpdate, WrittenOverAnEarlierUpdateReadsAsANewOne) {
    // Every optional field is filled, so that one the fill forgets to clear shows up as a
    // difference.
    vornpilot::DinoUpdate junk;
    junk.domain = std::string(100, 'd');
    junk.fetchedAtMs = 9;
    junk.layoutChanged = true;
    junk.liveMapAvailable = true;
    junk.error = std::string(40, 'e');
    junk.map = vornpilot::MapPanel{true, 1, 2, 3, std::vector<double>{1, 2, 3, 4}, 5, 6};
    vornpilot::PlayerPanel panel;
    panel.dinoName = std::string(30, 'n');
    panel.online = false;
    panel.growth = "1%";
    panel.growthPct = 1;
    panel.health = panel.hunger = panel.thirst = panel.stamina = vornpilot::make_stat_value(1, 2);
    // The numbers the first answer gives, with a page's own text of them: the text is written anew.
    panel.health = vornpilot::StatValue{"50,0 de 100", 50.0, 100.0};
    // Twelve quests against the ten of a real panel, each with a second text: a fill that
    // overwrites in place must also shorten the list and drop those texts.
    panel.primeQuests.assign(12, vornpilot::PrimeQuest{std::string(50, 'q'), std::string("vi"), true});
    panel.primeStatus = vornpilot::PrimeStatus{vornpilot::PrimeState::Eligible, {"diet"}, 5, 5};
    panel.nutrition = vornpilot::OverlayNutrition{1, 2, 3};
    panel.server = "s";
    panel.female = true;
    panel.weightKg = panel.biteForce = panel.sprintKmh = panel.bloodLoss = panel.fracture = 7;
    junk.player = panel;
    // Between them they give a panel with a position and one without, a species and a class path
    // alone, conditions met and an empty set of them, then no dinosaur with a message, with an
    // error and with neither. Each leaves different fields to be emptied.
    const char* answers[] = {
        (R"({"inGame":true,"hasLiveDino":true,"lat":1,"long":2,"dinosaur":{"species":"Rex","growth":0.5,"health":0.5,)"
         R"("maxHealth":100,"primeData":{"cond2":true}}})"),
        R"({"inGame":true,"hasLiveDino":true,"dinosaur":{"classPath":"BP_Unknown_C"}})",
        R"({"inGame":true,"hasLiveDino":true,"dinosaur":{"species":"Rex","primeData":{}}})",
        R"({"hasLiveDino":false,"message":"m"})",
        R"({"hasLiveDino":true,"error":"e"})",
        R"({"hasLiveDino":true})",
    };
    for (const char* json : answers) {
        const auto payload = answer(json);
        const base::WallTime now{std::chrono::milliseconds(123)};
        // A new copy for each answer, so every one is written over the full update and not over
        // what the answer before left.
        auto reused = junk;
        // The server's name is handed in ready here, whereas the fresh update works it out from
        // the address; both must come to "p.example".
        corvanth_live::fill_dino_update_from_live(reused, payload, "https://p.example/x", "p.example", now);
        EXPECT_EQ(reused, corvanth_live::dino_update_from_live(payload, "https://p.example/x", now)) << json;
    }
}

// A fill that uses what earlier fills worked out gives, answer after answer, the update built
// afresh: each input the kept texts and figures come from changes once, by one bit of a number
// too, and a page's own text of the same numbers is written over.
TEST(LiveDinoUpdate, KeptTextsFollowEveryChangeOfTheirInputs) {
    const std::string base_dino =
        R"("species":"Allosaurus","gender":"Female","growth":0.75,"health":0.9,"hunger":0.7,"thirst":0.6,"stamina":0.8,)"
        R"("maxHealth":3700,"maxHunger":100,"maxThirst":100,"maxStamina":100,"primeData":{"cond1":true})";
    // A changed value is appended, so its key stands twice in the text. The parser keeps the last
    // one, so dino(R"(,"growth":0.7501)") is read with 0.7501 and not 0.75.
    const auto dino = [&](std::string_view changed) {
        return fmt::format(R"({{"inGame":true,"hasLiveDino":true,"dinosaur":{{{}{}}}}})", base_dino, changed);
    };
    // Later keys take the place of the same keys of the base.
    const std::string answers[] = {
        dino(""),
        dino(""),
        dino(R"(,"growth":0.7501)"),
        dino(R"(,"growth":0.0)"),
        dino(R"(,"growth":-0.0)"),
        dino(R"(,"health":0.0)"),
        dino(R"(,"health":-0.0)"),
        dino(R"(,"health":0.91)"),
        dino(R"(,"maxHealth":3700.0000000000005)"),
        dino(R"(,"hunger":0.71)"),
        dino(R"(,"maxHunger":101)"),
        dino(R"(,"thirst":0.61)"),
        dino(R"(,"maxThirst":99)"),
        dino(R"(,"stamina":0.81)"),
        dino(R"(,"maxStamina":1e300)"),
        dino(R"(,"thirst":null)"),
        dino(""),
        dino(R"(,"species":"Carnotaurus")"),
        dino(R"(,"species":"Unknownsaurus")"),
        dino(R"(,"species":null,"classPath":"BP_Allosaurus_C")"),
        dino(""),
        dino(R"(,"growth":null)"),
        dino(""),
        R"({"hasLiveDino":false,"message":"m"})",
        dino(""),
    };
    const base::WallTime now{std::chrono::milliseconds(123)};
    // The memo and the update live through all the answers, unlike the copies of the test before:
    // what one answer left in them is what the next must not wrongly use. Coming back to the base
    // answer in between also checks that an old value is worked out anew after a different one.
    corvanth_live::LiveUpdateMemo memo;
    vornpilot::DinoUpdate reused;
    for (const auto& json : answers) {
        const auto payload = answer(json);
        // What a page's own source may have left there: other texts of the same numbers.
        if (reused.player) {
            // The texts are changed but the numbers left alone. A fill that kept a text because
            // its numbers match would leave this one standing. In the first round there is no
            // player yet and nothing to spoil.
            for (auto* stat : {&reused.player->health, &reused.player->hunger, &reused.player->thirst,
                               &reused.player->stamina}) {
                if (*stat) (*stat)->raw = "50,0 de 100";
            }
            if (reused.player->growth) *reused.player->growth = "x";
        }
        corvanth_live::fill_dino_update_from_live(reused, payload, "https://p.example/x", "p.example", now, &memo);
        // Made without the memo, so it cannot share a mistake that the kept texts might cause.
        const auto fresh = corvanth_live::dino_update_from_live(payload, "https://p.example/x", now);
        EXPECT_EQ(reused, fresh) << json;
        // The texts are compared too, because 0.0 and -0.0 are equal as numbers and a wrong sign
        // would pass the comparison above.
        EXPECT_EQ(vornpilot::write_dino_update_text(reused), vornpilot::write_dino_update_text(fresh)) << json;
    }
}

TEST(LiveDinoUpdate, GrowthTextIsTheRoundedPercentAsFmtWritesIt) {
    const double inf = std::numeric_limits<double>::infinity();
    // Besides the halves, which go to the even number (0.5 to 0, 1.5 and 2.5 to 2), these reach
    // past the 0 to 100 a panel can hold: signed zero, where -0.4 gives "-0%", numbers too large
    // for an integer, infinities and not-a-number.
    for (const double pct : {0.0, 0.4, 0.5, 1.5, 2.5, 74.5, 75.0, 75.5, 99.5, 100.0, -0.0, -0.4, -1.0, 1e15, 1e16,
                             1e300, inf, -inf, std::nan("")}) {
        const double whole = std::nearbyint(pct);  // the test runs in the default rounding mode
        EXPECT_EQ(corvanth_live::growth_text(pct), fmt::format("{:.0f}%", whole)) << pct;
    }
}

TEST(LiveDinoSettings, PollIntervalAndSwitches) {
    struct Case {
        std::string settings;
        unsigned seconds;
    };
    // The interval is held between 3 and 60 seconds: 1 becomes 3 and 120 becomes 60. A fraction is
    // cut and not rounded, so 7.5 gives 7. A number written as text is not read, and the default
    // of 3 stands.
    for (const auto& c : {Case{R"({"corvanth":{"poll_interval_s":1}})", 3}, Case{R"({"corvanth":{"poll_interval_s":120}})", 60},
                          Case{R"({"corvanth":{"poll_interval_s":"10"}})", 3}, Case{R"({"corvanth":{"poll_interval_s":7.5}})", 7},
                          Case{R"({"corvanth":{"poll_interval_s":3.9}})", 3}, Case{R"({})", 3}}) {
        EXPECT_EQ(corvanth::live_poll_interval_s(base::Json::parse(c.settings)), c.seconds) << c.settings;
    }
    // A switch is off only for a real false; the text "no" leaves it on.
    EXPECT_TRUE(corvanth::live_dino_enabled(base::Json::parse(R"({"corvanth":{"dino_enabled":"no"}})")));
    EXPECT_FALSE(corvanth::live_dino_enabled(base::Json::parse(R"({"corvanth":{"dino_enabled":false}})")));
    EXPECT_FALSE(corvanth::live_uses_map_position(base::Json::parse(R"({"corvanth":{"use_map_position":false}})")));
}

// The values read together are the ones each reader gives, from a tree of any shape.
TEST(LiveDinoSettings, ReadTogetherAsEachReaderGivesThem) {
    struct Case {
        std::string settings;
        bool dino_enabled, use_map_position;
        unsigned seconds;
        bool feed_enabled;
    };
    // A list at the root, or a text where a section should be, reads like missing settings: every
    // default holds. The 0 for use_map_position is no boolean and so leaves it on, while the false
    // values beside it take effect.
    for (const auto& c : {
             Case{R"({})", true, true, 3, true},
             Case{R"([1,2])", true, true, 3, true},
             Case{R"({"corvanth":"off","feed":[]})", true, true, 3, true},
             Case{R"({"corvanth":{"dino_enabled":false,"use_map_position":0,"poll_interval_s":12},"feed":{"enabled":false}})",
                  false, true, 12, false},
             Case{R"({"corvanth":{"use_map_position":false},"feed":{"enabled":"no"}})", true, false, 3, true},
         }) {
        const auto read = corvanth::read_live_settings(base::Json::parse(c.settings));
        EXPECT_EQ(read.dino_enabled, c.dino_enabled) << c.settings;
        EXPECT_EQ(read.use_map_position, c.use_map_position) << c.settings;
        EXPECT_EQ(read.poll_interval_s, c.seconds) << c.settings;
        EXPECT_EQ(read.feed_enabled, c.feed_enabled) << c.settings;
    }
    // The program's own default settings must not switch off what a missing setting leaves on.
    const auto defaults = corvanth::read_live_settings(store::default_settings());
    EXPECT_TRUE(defaults.dino_enabled);
    EXPECT_TRUE(defaults.feed_enabled);
}

// Alerts of a sequence of answers: (in game, growth, mutations, prime conditions met).
struct Step {
    bool in_game;
    double growth;
    int mutations;
    int conditions;  // -1: no primeData
    std::string species = "Rex";
};

// One alert state sees all the steps, as what was told before decides what is told next. A "|"
// closes each step, so the expected lists show which answer raised an alert and which raised none.
std::vector<std::string> run_alerts(const std::vector<Step>& steps) {
    corvanth::DinoAlertState state;
    std::vector<std::string> texts;
    for (const auto& step : steps) {
        LiveDinoPayload payload;
        payload.in_game = step.in_game;
        LiveDinosaur dino;
        dino.species = step.species;
        dino.growth = step.growth;
        // Two blank entries stand in every list and must not be counted: a step with one mutation
        // has three entries, and its alert says "tienes 1".
        dino.mutations = corvanth::TextList{"", "  "};
        for (int i = 0; i < step.mutations; ++i) dino.mutations->push_back("M" + std::to_string(i));
        // A negative count leaves primeData out altogether, which differs from sending ten
        // conditions that are all false.
        if (step.conditions >= 0) {
            base::Json prime = base::Json::object();
            for (int k = 1; k <= 10; ++k) prime["cond" + std::to_string(k)] = k <= step.conditions;
            dino.prime_data = prime;
        }
        payload.dinosaur = dino;
        for (const auto& alert : state.evaluate(payload)) texts.push_back(alert.text);
        texts.push_back("|");
    }
    return texts;
}

// Only the ten exact names count, and only a true boolean meets a condition.
TEST(DinoAlerts, PrimeConditionsMet) {
    struct Case {
        const char* prime_data;
        std::vector<std::size_t> met;
    };
    // The numbers on the right are positions from zero, so cond1 is 0 and cond10 is 9. Names that
    // merely look alike, with a leading zero, a capital, a space or a number past ten, meet
    // nothing, and neither does a value that is not an object.
    const Case cases[] = {
        {R"({"cond1":true,"cond10":true,"cond5":false})", {0, 9}},
        {R"({"cond01":true,"cond11":true,"cond0":true,"cond":true,"Cond2":true,"cond3 ":true,"cond1x":true})", {}},
        {R"({"cond3":1,"cond4":"true","cond6":null,"cond7":{},"cond8":true,"cond9":true})", {7, 8}},
        {R"([true,true])", {}},
        {R"(true)", {}},
        {R"({})", {}},
    };
    for (const auto& c : cases) {
        std::array<bool, 10> expected{};
        for (const auto k : c.met) expected[k] = true;
        EXPECT_EQ(corvanth::prime_conditions_met(base::Json::parse(c.prime_data)), expected) << c.prime_data;
    }
}

TEST(DinoAlerts, MilestonesPrimeAndReturns) {
    using V = std::vector<std::string>;
    // The milestone is told once when 45 % is reached; growing on past it stays silent.
    EXPECT_EQ(run_alerts({{true, 0.45, 0, -1}, {true, 0.46, 0, -1}, {true, 0.5, 0, -1}}),
              (V{"Crecimiento 45%: aún no tienes la primera mutación", "|", "|", "|"}));
    // A first answer at 90 % raises the 70 % and 87 % alerts together, but not the 45 % one, since
    // there is a mutation already. Leaving the game is silent, coming back above 87 % brings the
    // reminder, and staying in does not repeat it.
    EXPECT_EQ(run_alerts({{true, 0.9, 1, -1}, {false, 0.9, 1, -1}, {true, 0.9, 1, -1}, {true, 0.9, 1, -1}}),
              (V{"Crecimiento 70%: revisa tus mutaciones (tienes 1)", "Crecimiento 87%: pausa tu crecimiento ahora", "|", "|",
                 "Entraste con crecimiento 87%+: recuerda pausar tu crecimiento", "|", "|"}));
    // Growth falls by 0.06 here and the milestone is told again, although 54 % is still above 45
    // %. In the next check it falls by 0.04 and stays silent.
    EXPECT_EQ(run_alerts({{true, 0.60, 0, -1}, {true, 0.54, 0, -1}}),
              (V{"Crecimiento 45%: aún no tienes la primera mutación", "|", "Crecimiento 45%: aún no tienes la primera mutación", "|"}));
    EXPECT_EQ(run_alerts({{true, 0.60, 0, -1}, {true, 0.56, 0, -1}}), (V{"Crecimiento 45%: aún no tienes la primera mutación", "|", "|"}));
    // The conditions met in the first answer are only taken note of. Going from 6 to 8 then gives
    // two notices, one for each new condition, and both carry the new total; going from 8 to 10
    // gives two more and the closing one.
    EXPECT_EQ(run_alerts({{true, 0.3, 0, 6}, {true, 0.3, 0, 8}, {true, 0.3, 0, 10}}),
              (V{"|", "Requisito Prime cumplido (8/10)", "Requisito Prime cumplido (8/10)", "|",
                 "Requisito Prime cumplido (10/10)", "Requisito Prime cumplido (10/10)", "¡Todos los requisitos Prime cumplidos!", "|"}));
    // All ten met from the start brings no notice for single conditions, and the closing one comes
    // with the second answer, not the first.
    EXPECT_EQ(run_alerts({{true, 0.3, 0, 10}, {true, 0.3, 0, 10}}), (V{"|", "¡Todos los requisitos Prime cumplidos!", "|"}));
    // Same growth but another species: the alerts start over, so the milestone is told for the new
    // dinosaur too.
    EXPECT_EQ(run_alerts({{true, 0.45, 0, -1}, {true, 0.45, 0, -1, "Tri"}}),
              (V{"Crecimiento 45%: aún no tienes la primera mutación", "|", "Crecimiento 45%: aún no tienes la primera mutación", "|"}));
}

TEST(DinoAlerts, NoticesCarryConsecutiveIds) {
    corvanth::FeedIdSequence ids;
    const auto notices = corvanth::make_test_feed_events(ids, 5);
    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(notices.size(), 8u);
    for (std::size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i]["id"], corvanth::kFirstFeedEventId + i);
        EXPECT_EQ(notices[i]["test"], true);
    }
    EXPECT_EQ(notices[0]["amount"], 25);
    // An amount is present only in notices that have one; for the others the key is missing rather
    // than null.
    EXPECT_FALSE(notices[1].contains("amount"));
    // The eight test notices used up the ids before it, so the next is the first id plus 8. The
    // keys come out in alphabetical order, whatever the order of the arguments, and the category
    // "dino" is filled in without being passed.
    EXPECT_EQ(corvanth::make_feed_event(ids.next(), 7, "warn", "alert", "t").dump(),
              R"({"category":"dino","icon":"alert","id":1000000008,"severity":"warn","text":"t","ts":7})");
}

}  // namespace
