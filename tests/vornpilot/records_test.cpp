// The tracking service's records: the overlay answer as read, the panel and update as the pages
// get them, stat texts, prime summaries, site addresses and token texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "vornpilot/dino_board.hpp"
#include "vornpilot/dino_update.hpp"
#include "vornpilot/overlay_me.hpp"
#include "vornpilot/service_client.hpp"
#include "vornpilot/token_text.hpp"
#include "commands/overlay_flags.hpp"
#include "../state/state_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;

// The text is parsed before the reader sees it, so the cases below are about the shape of the
// answer, not about broken JSON.
base::Result<OverlayMe> read(const char* text) { return read_overlay_me(base::Json::parse(text)); }

TEST(OverlayMeReader, PartialAnswersAndTypeErrors) {
    // error_part is a piece of the expected message and is looked at only for cases with ok false.
    struct Case {
        const char* json;
        bool ok;
        const char* error_part;
    };
    // A missing field takes its default, but an explicit null is refused where a plain value or a
    // list is expected: hasData, carb, quests, name. steamId and nutrition may be null. Unknown
    // keys are ignored and names are case-sensitive, so "HasData":"x" is no type error. An array
    // is read by position, may be short, and is refused when too long.
    const Case cases[] = {
        {R"({})", true, ""},
        {R"({"hasData":null})", false, "expected a boolean"},
        {R"({"steamId":null})", true, ""},
        {R"({"growth":42})", true, ""},
        {R"({"growth":"42"})", false, "expected f64"},
        {R"({"nutrition":{}})", true, ""},
        {R"({"nutrition":null})", true, ""},
        {R"({"nutrition":{"carb":null}})", false, "expected f64"},
        {R"({"prime":{}})", true, ""},
        {R"({"prime":{"quests":null}})", false, "expected a sequence"},
        {R"({"prime":{"quests":[{"done":true}]}})", true, ""},
        {R"({"prime":{"quests":[{"name":null}]}})", false, "expected a string"},
        {R"({"position":{"x":1}})", true, ""},
        {R"({"HasData":"x","other":[1,2]})", true, ""},
        {R"([true])", true, ""},
        {R"([false,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
         false, "invalid length 20"},
        {R"(null)", false, "struct OverlayMe"},
        {R"("text")", false, "struct OverlayMe"},
        {R"(7)", false, "struct OverlayMe"},
    };
    for (const auto& c : cases) {
        auto me = read(c.json);
        EXPECT_EQ(me.has_value(), c.ok) << c.json;
        // error() may be read only when there is one. A case that wrongly succeeds has already
        // been reported by the check above.
        if (!c.ok && !me) {
            EXPECT_NE(me.error().find(c.error_part), std::string::npos) << c.json << " -> " << me.error();
        }
    }
    EXPECT_EQ(read(R"({"growth":42})")->growth, 42.0);
    // Read by position, the first element of an array is hasData.
    EXPECT_TRUE(read(R"([true])")->hasData);
    // An empty object gives a nutrition record with default values, not a missing one.
    EXPECT_EQ(read(R"({"nutrition":{}})")->nutrition, OverlayNutrition{});
    const auto quest = read(R"({"prime":{"quests":[{"done":true}]}})")->prime->quests.at(0);
    EXPECT_EQ(quest, (OverlayQuest{"", true}));
    const auto position = read(R"({"position":{"x":1}})")->position;
    EXPECT_EQ(position, (OverlayPosition{1.0, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(StatValue, RoundsToOneDecimal) {
    EXPECT_EQ(make_stat_value(600, 1200).raw, "600 / 1200");
    // Rounding touches the text alone: raw says 333.3 while current keeps 333.33.
    const auto value = make_stat_value(333.33, 1000);
    EXPECT_EQ(value.raw, "333.3 / 1000");
    EXPECT_EQ(value.current, 333.33);
    // Halves go away from zero: 0.05 times 10 is 0.5, which rounds to 1 and gives 0.1; 2.25 gives
    // 22.5, then 23, then 2.3.
    EXPECT_EQ(make_stat_value(0.05, 2.25).raw, "0.1 / 2.3");
    // A whole value is written as a 64-bit integer, so 1e30 is held at the largest one and -0.0
    // loses its sign.
    EXPECT_EQ(make_stat_value(1e30, -0.0).raw, "9223372036854775807 / 0");
}

TEST(PlayerPanel, FromOverlayAnswer) {
    struct Case {
        double growth;
        double pct;
        const char* text;
    };
    // Growth up to 1.5 is a fraction and is multiplied by 100; above that it is already a
    // percentage. So 1.5 is 150 percent and 1.51 is 1.51 percent. The text is rounded with halves
    // going up: 74.5 becomes "75%", where rounding to even would give "74%".
    for (const auto& c : {Case{0.755, 75.5, "76%"}, Case{0.745, 74.5, "75%"}, Case{1.5, 150, "150%"},
                          Case{1.51, 1.51, "2%"}, Case{64, 64, "64%"}}) {
        OverlayMe me;
        me.growth = c.growth;
        const auto panel = me_to_player_panel(me);
        // Compared with a tolerance because the multiplication by 100 need not give the exact
        // decimal.
        EXPECT_NEAR(*panel.growthPct, c.pct, 1e-9) << c.growth;
        EXPECT_EQ(*panel.growth, c.text) << c.growth;
    }
    OverlayMe me;
    me.health = 100;
    me.stamina = 20;
    me.species = "Velociraptor";
    auto json = write_player_panel(me_to_player_panel(me));
    // Neither value has a maximum yet, so neither stat can be made. The pages still get a health
    // key holding null, while stamina and server are left out altogether.
    EXPECT_TRUE(json["health"].is_null());
    EXPECT_FALSE(json.contains("stamina"));
    EXPECT_FALSE(json.contains("server"));
    EXPECT_TRUE(json["primeQuests"].is_array());
    me.maxHealth = 350;
    // The expected weight equals the maximum health, 350 here.
    EXPECT_EQ(me_to_player_panel(me).weightKg, 350.0);
}

TEST(PrimeSummary, StatesAndMissingKinds) {
    auto quests = [](std::vector<std::pair<const char*, bool>> list) {
        std::vector<PrimeQuest> out;
        for (auto& [text, done] : list) out.push_back(PrimeQuest{text, std::nullopt, done});
        return out;
    };
    const auto five = quests({{"a", true}, {"b", true}, {"c", true}, {"d", true}, {"e", true}});
    EXPECT_EQ(prime_summary(five, 90.0)->state, PrimeState::Eligible);
    const auto four = quests({{"a", true}, {"b", true}, {"c", true}, {"d", true}, {"e", false}});
    // Growth of 75 is the limit and belongs to the failed side: four of five quests done at 75 is
    // failed, at 74.9 still pending. Without a known growth nothing can have failed, so the state
    // stays pending.
    EXPECT_EQ(prime_summary(four, 75.0)->state, PrimeState::Failed);
    // A failed prime lists no missing kinds, as there is nothing left to do for it.
    EXPECT_TRUE(prime_summary(four, 75.0)->missing.empty());
    EXPECT_EQ(prime_summary(four, 74.9)->state, PrimeState::Pending);
    EXPECT_EQ(prime_summary(four, std::nullopt)->state, PrimeState::Pending);
    // An empty quest list gives no summary, which is different from a pending one.
    EXPECT_FALSE(prime_summary({}, 10.0).has_value());

    // Kinds are found by words in the text, whatever the capitals. The finished migration quests
    // take "migration" off the list; the unfinished patrol quest leaves "patrol" on it, and a kind
    // with no quest at all counts as pending too.
    const auto migration = quests({{"Complete a MIGRATION", true}, {"Mass migration", true}, {"patrol", false}});
    EXPECT_EQ(pending_quest_kinds(migration),
              (std::vector<std::string>{"infertile", "spasms", "diet", "patrol", "sanctuary"}));
    // One quest counts for one kind: this text names two, but only "diet" is taken off and
    // "patrol" stays.
    const auto diet = quests({{"Diet and PATROL", true}});
    EXPECT_EQ(pending_quest_kinds(diet),
              (std::vector<std::string>{"infertile", "spasms", "migration", "patrol", "sanctuary"}));
}

TEST(DinoUpdateJson, DeclaredOrderNullsAndOmissions) {
    DinoUpdate update;
    update.domain = "https://x";
    update.fetchedAtMs = 7;
    update.error = "boom";
    // Compared as text because the order of the keys is part of what is checked. At this level
    // missing values are written as null, not left out.
    const auto text = write_dino_update(update).dump();
    EXPECT_EQ(text,
              R"({"domain":"https://x","fetchedAtMs":7,"player":null,"map":null,"layoutChanged":false,)"
              R"("liveMapAvailable":null,"error":"boom"})");
    PlayerPanel panel;
    // JSON has no NaN, so a number that is not finite is written as null.
    panel.growthPct = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(write_player_panel(panel)["growthPct"].is_null());
}

// The stat texts as fmt writes them: whole values without a decimal, others with one, rounded
// half away from zero; the largest values held at the 64-bit limits.
TEST(DinoUpdateJson, StatTextsTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Works the text out a second way, so that the table below does not rest on the code it tests.
    const auto oracle = [](double v) {
        // For the largest double the multiplication overflows to infinity, so its expected text is
        // "inf" and not the 64-bit limit.
        const double r = std::round(v * 10.0) / 10.0;
        if (!std::isfinite(r)) return fmt::format("{}", r);
        if (std::floor(r) == r) {
            // The limit as a double is 2 to the 63rd, one more than the largest 64-bit integer.
            // Casting such a value would be undefined, so it is caught before the cast.
            if (r >= 9223372036854775807.0) return fmt::format("{}", std::numeric_limits<std::int64_t>::max());
            if (r <= -9223372036854775807.0) return fmt::format("{}", std::numeric_limits<std::int64_t>::min());
            return fmt::format("{}", static_cast<std::int64_t>(r));
        }
        return fmt::format("{:.1f}", r);
    };
    // -1.25 becomes -12.5, then -13, and is written as -1.3; 1e-9 rounds to 0; 1e19 and -1e19 lie
    // beyond the 64-bit limits on either side.
    for (const double v : {0.0, -0.0, 0.04, 0.05, 0.15, 0.25, 333.33, 599.95, -1.25, 1e-9, 1e15 + 0.5, 1e17, 1e19, -1e19,
                           1.7976931348623157e308, inf, -inf, nan, -nan, 12345.67, 0.1 + 0.2}) {
        EXPECT_EQ(make_stat_value(v, 100).raw, oracle(v) + " / 100") << v;
    }
}

// The text the event carries reads as the record written as a tree, for every shape of update:
// fields missing or present, text that needs escaping or is not UTF-8, numbers at the edges of
// their formatting, lists empty or not.
TEST(DinoUpdateJson, DirectTextEqualsTheTreeWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DinoUpdate full;
    full.domain = "https://plat\u00e9form.example/\"q\"\n";
    full.fetchedAtMs = 1700000000123ull;
    full.layoutChanged = true;
    full.liveMapAvailable = false;
    // The literal is split because a hex escape takes in all hex digits that follow: joined,
    // "\x01ab" would be read as one character.
    full.error = "t\x01" "ab";
    PlayerPanel p;
    p.dinoName = "Allosaurus";
    p.online = true;
    p.growth = "75%";
    p.growthPct = 74.55;
    p.health = make_stat_value(333.33, 1000);
    p.hunger = StatValue{"x", std::nullopt, 2.5};
    p.thirst = StatValue{"y", nan, 1e21};
    p.primeQuests = {{"Migration ✓", std::string("Di cư"), true}, {"Diet", std::nullopt, false}};
    // Set by hand: the writers put down the status they are given and do not work it out from the
    // quests.
    p.primeStatus = PrimeStatus{PrimeState::Failed, {"diet", "patrol"}, 4, 5};
    p.stamina = make_stat_value(0.1, 100);
    p.nutrition = OverlayNutrition{0.4, -0.0, 1e-7};
    p.server = "EU 1";
    p.female = false;
    p.weightKg = 3700;
    p.biteForce = nan;
    p.sprintKmh = 31.5;
    p.fracture = 0;
    full.player = p;
    full.map = MapPanel{true, 1.5, -2.25, 359.99, std::vector<double>{0, 0, 4096, nan}, 50, std::nullopt};

    // Copied after the player and the map are filled in, so that what differs from the full update
    // is just the optional parts emptied here.
    DinoUpdate partial = full;
    partial.player->primeStatus.reset();
    partial.player->stamina.reset();
    partial.player->nutrition.reset();
    partial.player->server.reset();
    partial.player->primeQuests.clear();
    partial.map->viewBox.reset();

    // A panel that is there but holds defaults is not the same as no panel, which the bare fixture
    // covers.
    DinoUpdate empty_player;
    empty_player.player = PlayerPanel{};
    empty_player.map = MapPanel{};
    empty_player.liveMapAvailable = true;

    DinoUpdate edges;
    edges.domain = "";
    edges.fetchedAtMs = std::numeric_limits<std::uint64_t>::max();
    // Bytes that are not UTF-8 are each replaced by U+FFFD: two for \xff\xfe, one for the \xc3
    // that has no second byte. The backslash, the tab and \x1f test the three kinds of escape.
    edges.error = std::string("bad \xff\xfe utf-8 \xc3 and \\ \t \x1f \x7f", 25);
    PlayerPanel e;
    e.dinoName = "\xc3\x91" "and\xc3\xba \xf0\x9f\xa6\x96 \"T.\xc2\xa0rex\"";
    e.online = false;
    e.growth = "";
    e.growthPct = -0.0;
    e.health = StatValue{"", -0.0, inf};
    e.hunger = StatValue{"-inf", -inf, 1e300};
    // 9007199254740992 is 2 to the 53rd. From there doubles are 2 apart, so the second number is
    // the very next one and has to come out with all its digits.
    e.thirst = StatValue{"\xe2\x80\x8b", 9007199254740992.0, 9007199254740994.0};
    // The first quest has an empty textVi, which is written as "", and the second has none, so its
    // key is left out. The last holds an encoded surrogate, not allowed in UTF-8, whose three
    // bytes become three replacement characters.
    e.primeQuests = {{"", std::string(""), false},
                     {"Bi\xe1\xbb\x83n", std::nullopt, true},
                     {std::string(200, 'q'), std::string("\xed\xa0\x80"), false}};
    e.primeStatus = PrimeStatus{PrimeState::Pending, {}, 0, std::numeric_limits<std::uint64_t>::max()};
    // These two lie on either side of a change of format: 1e15 is written out with ".0", 1e16 with
    // an exponent.
    e.stamina = StatValue{"0 / 0", 1e15, 1e16};
    e.nutrition = OverlayNutrition{nan, inf, 5e-324};
    e.server = "\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8:8080";
    e.female = true;
    // The small end has such a change as well: -1e-5 is written as -0.00001, while the biteForce
    // below, a little nearer to zero, gets an exponent.
    e.weightKg = -1e-5;
    e.biteForce = 1e-5 * 0.999;
    e.sprintKmh = 123456789.125;
    e.bloodLoss = 0.1 + 0.2;
    e.fracture = -inf;
    edges.player = e;
    // The last number is the negative double nearest to zero. It is written with the fewest digits
    // that read back as the same value, hence -5e-324 in the expected text. The empty box is
    // written as [].
    edges.map = MapPanel{false, -0.0, inf, nan, std::vector<double>{}, 1.7976931348623157e308, -4.9e-324};

    DinoUpdate viewbox_only;
    viewbox_only.map = MapPanel{false, std::nullopt, std::nullopt, std::nullopt,
                                std::vector<double>{-0.0, 1e-6, 2.5e15, -inf}, std::nullopt, 0.25};
    viewbox_only.layoutChanged = true;

    const std::pair<const char*, DinoUpdate> fixtures[] = {
        {"bare", DinoUpdate{}}, {"full", full},           {"partial", partial},
        {"empty player", empty_player}, {"edges", edges}, {"view box only", viewbox_only},
    };
    for (const auto& [name, update] : fixtures) {
        // Two writers have to agree byte for byte: one builds a tree and then prints it, the other
        // writes the text directly. A field added to one needs the same place and the same rule in
        // the other.
        EXPECT_EQ(write_dino_update_text(update), base::to_compact_json(write_dino_update(update))) << name;
    }
    // The bytes the pages have been reading, kept as they were written before the text was
    // written directly.
    EXPECT_EQ(write_dino_update_text(edges),
        "{\"domain\":\"\",\"fetchedAtMs\":18446744073709551615,\"player\":{\"dinoName\":\"\xc3\x91" "and\xc3"
        "\xba \xf0\x9f\xa6\x96 \\\"T.\xc2\xa0rex\\\"\",\"online\":false,\"growth\":\"\",\"growthPct\":-0.0,\""
        "health\":{\"raw\":\"\",\"current\":-0.0,\"max\":null},\"hunger\":{\"raw\":\"-inf\",\"current\":null,"
        "\"max\":1e300},\"thirst\":{\"raw\":\"\xe2\x80\x8b\",\"current\":9007199254740992.0,\"max\":900719925"
        "4740994.0},\"primeQuests\":[{\"text\":\"\",\"textVi\":\"\",\"completed\":false},{\"text\":\"Bi\xe1"
        "\xbb\x83n\",\"completed\":true},{\"text\":\"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
        "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
        "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\",\"textVi\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\","
        "\"completed\":false}],\"primeStatus\":{\"state\":\"pending\",\"missing\":[],\"done\":0,\"required\":"
        "18446744073709551615},\"stamina\":{\"raw\":\"0 / 0\",\"current\":1000000000000000.0,\"max\":1e16},\""
        "nutrition\":{\"carb\":null,\"protein\":null,\"lipid\":5e-324},\"server\":\"\xe6\x9c\x8d\xe5\x8a\xa1"
        "\xe5\x99\xa8:8080\",\"female\":true,\"weightKg\":-0.00001,\"biteForce\":9.990000000000001e-6,\"sprin"
        "tKmh\":123456789.125,\"bloodLoss\":0.30000000000000004,\"fracture\":null},\"map\":{\"mapDisabled\":f"
        "alse,\"x\":-0.0,\"y\":null,\"headingDeg\":null,\"viewBox\":[],\"pctX\":1.7976931348623157e308,\"pctY"
        "\":-5e-324},\"layoutChanged\":false,\"liveMapAvailable\":null,\"error\":\"bad \xef\xbf\xbd\xef\xbf"
        "\xbd utf-8 \xef\xbf\xbd and \\\\ \\t \\u001f \"}");
    // The same rules on ordinary values: whole doubles keep ".0" while the counts in primeStatus
    // do not, the NaN biteForce is null, and bloodLoss, never set, has no key. In the map a
    // missing number is null instead, as pctY shows.
    EXPECT_EQ(write_dino_update_text(full),
        "{\"domain\":\"https://plat\xc3\xa9" "form.example/\\\"q\\\"\\n\",\"fetchedAtMs\":1700000000123,\"pla"
        "yer\":{\"dinoName\":\"Allosaurus\",\"online\":true,\"growth\":\"75%\",\"growthPct\":74.55,\"health\""
        ":{\"raw\":\"333.3 / 1000\",\"current\":333.33,\"max\":1000.0},\"hunger\":{\"raw\":\"x\",\"current\":"
        "null,\"max\":2.5},\"thirst\":{\"raw\":\"y\",\"current\":null,\"max\":1e21},\"primeQuests\":[{\"text"
        "\":\"Migration \xe2\x9c\x93\",\"textVi\":\"Di c\xc6\xb0\",\"completed\":true},{\"text\":\"Diet\",\"c"
        "ompleted\":false}],\"primeStatus\":{\"state\":\"failed\",\"missing\":[\"diet\",\"patrol\"],\"done\":"
        "4,\"required\":5},\"stamina\":{\"raw\":\"0.1 / 100\",\"current\":0.1,\"max\":100.0},\"nutrition\":{"
        "\"carb\":0.4,\"protein\":-0.0,\"lipid\":1e-7},\"server\":\"EU 1\",\"female\":false,\"weightKg\":3700"
        ".0,\"biteForce\":null,\"sprintKmh\":31.5,\"fracture\":0.0},\"map\":{\"mapDisabled\":true,\"x\":1.5,"
        "\"y\":-2.25,\"headingDeg\":359.99,\"viewBox\":[0.0,0.0,4096.0,null],\"pctX\":50.0,\"pctY\":null},\"l"
        "ayoutChanged\":true,\"liveMapAvailable\":false,\"error\":\"t\\u0001ab\"}");
}

TEST(DinoBoard, PublishesStoresAndClears) {
    state_test::RecordingOutlets outlets;
    DinoBoard board;
    // Nothing has been published yet, so there is nothing to send again.
    board.rebroadcast(outlets);
    EXPECT_TRUE(outlets.calls().empty());

    DinoUpdate failed;
    failed.error = "x";
    // The count lives outside the board. It is set to 3 first so that the check after publishing
    // can tell "left alone" from "written".
    thevorn_overlay_lib::commands::set_pending_quest_kind_count(3);
    ASSERT_TRUE(board.publish(failed, outlets));
    // An update without a player says nothing about quests, so the count from before is kept.
    EXPECT_EQ(thevorn_overlay_lib::commands::pending_quest_kind_count(), 3);

    DinoUpdate with_player;
    with_player.player = PlayerPanel{};
    with_player.player->stamina = make_stat_value(1, 2);
    ASSERT_TRUE(board.publish(with_player, outlets));
    // The panel has no quests and therefore no summary, and -1 stands for that. The 3 from before
    // must not stay.
    EXPECT_EQ(thevorn_overlay_lib::commands::pending_quest_kind_count(), -1);
    EXPECT_TRUE(thevorn_overlay_lib::commands::dino_panel_has_stamina());
    EXPECT_EQ(outlets.named(kDinoUpdateEvent).size(), 2u);

    // The last argument is asked before the update goes out. When it answers false, publish
    // returns false and no event is sent.
    EXPECT_FALSE(board.publish(failed, outlets, [] { return false; }));
    EXPECT_EQ(outlets.named(kDinoUpdateEvent).size(), 2u);
    board.clear();
    // clear() forgets the stored update, so the rebroadcast after it sends nothing and the number
    // of events stays at 2.
    EXPECT_FALSE(board.last().has_value());
    board.rebroadcast(outlets);
    EXPECT_EQ(outlets.named(kDinoUpdateEvent).size(), 2u);
}

// A source that publishes again and again gets back the update its own took the place of.
TEST(DinoBoard, HandsBackTheReplacedUpdate) {
    state_test::RecordingOutlets outlets;
    DinoBoard board;
    auto first = std::make_unique<DinoUpdate>();
    first->domain = "first";
    ASSERT_TRUE(board.publish(first, outlets, {}));
    // The pointer is passed by reference and exchanged with what the board holds. The first time
    // that is nothing, so the caller's pointer is null afterwards and has to be checked before it
    // is used again.
    EXPECT_EQ(first, nullptr);
    auto second = std::make_unique<DinoUpdate>();
    second->domain = "second";
    // An empty function as the last argument sets no condition, so the update is published.
    ASSERT_TRUE(board.publish(second, outlets, {}));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->domain, "first");
    EXPECT_EQ(board.last()->domain, "second");
    second->domain = "dropped";
    EXPECT_FALSE(board.publish(second, outlets, [] { return false; }));
    ASSERT_NE(second, nullptr);
    // On refusal there is no exchange: the caller keeps its own update, and the board keeps
    // "second".
    EXPECT_EQ(second->domain, "dropped");
    EXPECT_EQ(board.last()->domain, "second");
    EXPECT_EQ(outlets.named(kDinoUpdateEvent).size(), 2u);
}

// Keeps the texts of "dino://update" as sent.
class TextEvents final : public thevorn_overlay_lib::store::PageEvents {
public:
    // The other ways of sending are left empty, so an update sent through one of them adds no text
    // and the comparison with the newest text shows it.
    void emit(std::string_view, const base::OrderedJson&) override {}
    void emit(std::string_view, const base::Json&) override {}
    void emit_direct(std::string_view, const base::OrderedJson&) override {}
    void emit_json_text(std::string_view name, std::string text) override {
        if (name == kDinoUpdateEvent) texts.push_back(std::move(text));
    }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
    // In the order they were sent; the test compares with the last one.
    std::vector<std::string> texts;
};

// The board sends a panel's text again when the next panel writes the same: every field that
// changes, by one bit of a number too, makes the text be written anew.
TEST(DinoBoard, RepeatedPanelTextFollowsEveryChange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlayerPanel base_panel;
    base_panel.dinoName = "Allosaurus";
    base_panel.online = true;
    base_panel.growth = "75%";
    // Several numbers start at 0.0 so that a step can turn them into -0.0. The two compare equal,
    // yet one is written "0.0" and the other "-0.0", so comparing values with == would miss the
    // change.
    base_panel.growthPct = 0.0;
    base_panel.health = make_stat_value(0.0, 3700);
    base_panel.hunger = make_stat_value(70, 100);
    base_panel.thirst = make_stat_value(60, 100);
    base_panel.primeQuests = {{"Get perfect diet (1% of each)", std::nullopt, true},
                              {"Visit 4 Patrol zones", std::nullopt, false}};
    base_panel.stamina = make_stat_value(80, 100);
    base_panel.nutrition = OverlayNutrition{120.5, 0.0, 80};
    base_panel.server = "platform.example";
    base_panel.female = true;
    base_panel.weightKg = 3700;
    base_panel.biteForce = 0.0;
    base_panel.sprintKmh = 31.5;
    base_panel.bloodLoss = 0.0;
    // NaN is not equal to itself. It stays in place through most of the steps, so the text has to
    // come out right with it there.
    base_panel.fracture = nan;

    using Change = void (*)(PlayerPanel&);
    // The changes add up: each is made to the panel the one before it left behind. "same" and
    // "same again" change nothing and so publish an equal panel twice. The health raw step alters
    // the text while its numbers stay, and the hunger step moves the maximum to the next double
    // above 100.
    const std::pair<const char*, Change> changes[] = {
        {"same", [](PlayerPanel&) {}},
        {"dinoName", [](PlayerPanel& p) { p.dinoName = "Allosaurus \"Rex\""; }},
        {"online", [](PlayerPanel& p) { p.online = false; }},
        {"growth", [](PlayerPanel& p) { p.growth = "76%"; }},
        {"growthPct sign", [](PlayerPanel& p) { p.growthPct = -0.0; }},
        {"growthPct", [](PlayerPanel& p) { p.growthPct = 75.5; }},
        {"health raw", [](PlayerPanel& p) { p.health->raw = "0 / 3700.0"; }},
        {"health sign", [](PlayerPanel& p) { p.health->current = -0.0; }},
        {"hunger max", [](PlayerPanel& p) { p.hunger->max = 100.00000000000001; }},
        {"thirst gone", [](PlayerPanel& p) { p.thirst.reset(); }},
        {"quest done", [](PlayerPanel& p) { p.primeQuests[1].completed = true; }},
        {"quest text", [](PlayerPanel& p) { p.primeQuests[0].text = "Get nested in"; }},
        {"quest textVi", [](PlayerPanel& p) { p.primeQuests[0].textVi = "L\u00e0m t\u1ed5"; }},
        {"quest added", [](PlayerPanel& p) { p.primeQuests.push_back({"Never be Infertile", std::nullopt, false}); }},
        {"stamina gone", [](PlayerPanel& p) { p.stamina.reset(); }},
        {"nutrition sign", [](PlayerPanel& p) { p.nutrition->protein = -0.0; }},
        {"nutrition gone", [](PlayerPanel& p) { p.nutrition.reset(); }},
        {"server", [](PlayerPanel& p) { p.server = "127.0.0.1:8080"; }},
        {"female", [](PlayerPanel& p) { p.female.reset(); }},
        {"weightKg", [](PlayerPanel& p) { p.weightKg = 3700.5; }},
        {"biteForce sign", [](PlayerPanel& p) { p.biteForce = -0.0; }},
        {"sprintKmh", [](PlayerPanel& p) { p.sprintKmh.reset(); }},
        {"bloodLoss", [](PlayerPanel& p) { p.bloodLoss = 5e-324; }},
        {"fracture", [](PlayerPanel& p) { p.fracture = 0.25; }},
        {"same again", [](PlayerPanel&) {}},
    };
    TextEvents events;
    DinoBoard board;
    auto update = std::make_unique<DinoUpdate>();
    PlayerPanel panel = base_panel;
    std::uint64_t at = 1000;
    // Published as the live dinosaur does, and checked against the same update written whole.
    const auto publish = [&](const char* step, const std::optional<PlayerPanel>& player) {
        // The first publish hands back null, later ones the replaced update. That one still holds
        // old values, so the fields used here are all set again.
        if (!update) update = std::make_unique<DinoUpdate>();
        update->domain = "https://platform.example";
        // The time differs at each step, so the text around the panel is new even when the panel
        // itself repeats.
        update->fetchedAtMs = ++at;
        update->player = player;
        // Copied before publishing, because after it the pointer holds another update or none.
        DinoUpdate expected = *update;
        // The board fills in the prime status itself, so the expected update needs the same
        // summary before it is written.
        if (expected.player) expected.player->primeStatus = prime_summary(expected.player->primeQuests, expected.player->growthPct);
        // A failed ASSERT leaves this lambda only; the steps after it still run.
        ASSERT_TRUE(board.publish(update, events, {})) << step;
        ASSERT_FALSE(events.texts.empty()) << step;
        EXPECT_EQ(events.texts.back(), write_dino_update_text(expected)) << step;
    };
    publish("first", panel);
    for (const auto& [name, change] : changes) {
        change(panel);
        publish(name, panel);
    }
    // No panel between two equal ones, a cleared board, a dropped update and a panel published
    // by value are each followed by the text written anew.
    publish("no panel", std::nullopt);
    // Equal to the last panel that was sent, but with an update without a panel in between.
    publish("after no panel", panel);
    board.clear();
    publish("after clear", panel);
    PlayerPanel dropped = panel;
    dropped.dinoName = "Dropped";
    // After clear() the board had nothing to hand back, so the pointer may be null here.
    if (!update) update = std::make_unique<DinoUpdate>();
    update->player = dropped;
    // The refused update stays in the pointer with its "Dropped" panel. The next step sets the
    // player anew, and its text must show nothing of the dropped name.
    EXPECT_FALSE(board.publish(update, events, [] { return false; }));
    publish("after a dropped one", panel);
    DinoUpdate by_value;
    // Uses the starting panel, which differs from the changed one published before and after it,
    // so a text kept from either neighbour would be noticed.
    by_value.player = base_panel;
    ASSERT_TRUE(board.publish(by_value, events));
    // Filled in after publishing: this overload leaves the caller's update as it was, while the
    // text sent has the status in it.
    by_value.player->primeStatus = prime_summary(by_value.player->primeQuests, by_value.player->growthPct);
    EXPECT_EQ(events.texts.back(), write_dino_update_text(by_value));
    publish("after one by value", panel);
}

// The player panel's text alone is the part the whole update's text holds.
TEST(DinoUpdateText, PlayerPanelPartAsInTheWhole) {
    DinoUpdate update;
    update.domain = "d";
    PlayerPanel panel;
    panel.dinoName = "T.\u00a0rex \"x\"";
    panel.primeQuests = {{"a", std::string("b"), true}};
    panel.primeStatus = PrimeStatus{};
    panel.health = make_stat_value(1, 2);
    update.player = panel;
    // The writer must replace what the string holds. If it appended, or left the end of the longer
    // text standing, both checks below would fail.
    std::string part = "room left from an earlier, longer text";
    write_player_panel_text(part, panel);
    // With the part given, the panel's text is put in as it is, and the result has to equal the
    // one written whole.
    EXPECT_EQ(write_dino_update_text(update, part), write_dino_update_text(update));
    EXPECT_NE(write_dino_update_text(update).find(part), std::string::npos);
}

TEST(SiteAddress, OriginAndPlayerId) {
    // The origin is scheme, host and port: slashes at the end and the path are cut off, 8080
    // stays, and 443 goes because it is the default for https.
    EXPECT_EQ(site_origin("https://vp.example.com///"), "https://vp.example.com");
    EXPECT_EQ(site_origin("https://vp.example.com/p/abc/"), "https://vp.example.com");
    EXPECT_EQ(site_origin("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
    EXPECT_EQ(site_origin("https://vp.example.com:443"), "https://vp.example.com");
    EXPECT_EQ(site_origin("not a url"), std::nullopt);
    // The id is the part after /p/ when the path has one; otherwise it can come from the first
    // label of the host, as in the next check.
    EXPECT_EQ(player_id_from_domain("https://vp.example.com/p/abc123/"), "abc123");
    EXPECT_EQ(player_id_from_domain("https://abc123.vornpilot.com"), "abc123");
    // A host that starts with www gives no id, and neither does the bare domain below, which has
    // no label in front.
    EXPECT_EQ(player_id_from_domain("https://www.a.b.vornpilot.com"), std::nullopt);
    EXPECT_EQ(player_id_from_domain("https://vornpilot.com"), std::nullopt);
}

// Addresses as a browser reads them: the host of a web address in small letters, a backslash
// for a slash, a default port dropped, blanks around the text and line breaks inside it ignored.
TEST(SiteAddress, ReadAsBrowsersReadThem) {
    // An empty origin or player means that none can be read from the address.
    struct Case {
        const char* domain;
        std::optional<std::string> origin;
        std::optional<std::string> player;
    };
    // Capitals are lowered in the host but kept in the path, so "Zed" stays. "/P/" is not "/p/",
    // so that address falls back to the host label "vp". "q/../p/b" is resolved to "p/b" before
    // the id is looked for, and the blank in "x y" becomes %20. Port 08080 is read as the number
    // 8080. 300 is too large for an IPv4 part and 99999 for a port, so both addresses are refused.
    const Case cases[] = {
        {"https://Abc.VornPilot.COM/", "https://abc.vornpilot.com", "abc"},
        {"HTTPS://vp.example.com/P/abc", "https://vp.example.com", "vp"},
        {"https:\\vp.example.com\\p\\Zed", "https://vp.example.com", "Zed"},
        {"  https://vp.example.com:443/p/x y  ", "https://vp.example.com", "x%20y"},
        {"https://vp.exa\nmple.com/p/a", "https://vp.example.com", "a"},
        {"https://vp.example.com/q/../p/b", "https://vp.example.com", "b"},
        {"http://127.0.0.1:08080/p/a", "http://127.0.0.1:8080", "a"},
        {"http://127.0.0.300", std::nullopt, std::nullopt},
        {"https://vp.example.com:99999", std::nullopt, std::nullopt},
        {"https://vp ex.com", std::nullopt, std::nullopt},
        {"vp.example.com", std::nullopt, std::nullopt},
        {"https:///", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(site_origin(c.domain), c.origin) << c.domain;
        EXPECT_EQ(player_id_from_domain(c.domain), c.player) << c.domain;
    }
}

TEST(TokenText, BareTokensAndLinks) {
    // token is empty when the text is to be refused; sid is "" when the link has none.
    struct Case {
        const char* text;
        std::optional<std::string> token;
        std::string sid;
    };
    // A bare token loses the blanks and quotes around it, and nothing left means refusal. In a
    // link %2B is a plus sign and a plus is a blank. Blanks inside a token stay, while tabs and
    // line breaks are removed. The key must be exactly "token", so "notoken" does not count. A
    // link with an empty token is accepted as "", unlike a pair of quotes alone.
    const Case cases[] = {
        {"  \"abc\"  ", "abc", ""},
        {"\xE2\x80\x83 tok \n", "tok", ""},
        {"   ", std::nullopt, ""},
        {"\"\"", std::nullopt, ""},
        {"vorn-overlay://auth?token=a%2Bb&sid=42", "a+b", "42"},
        {"thevornzandri-map://x?token=one&token=two", "two", ""},
        {"token=abc", std::nullopt, ""},
        {"vorn-overlay://auth?sid=1&notoken=1", std::nullopt, ""},
        // Without "//", as the sign-in page may send it.
        {"vorn-overlay:?token=a&sid=b", "a", "b"},
        {"VORN-OVERLAY:?token=a%20b+c", "a b c", ""},
        // Blanks and line breaks in a pasted link.
        {"https://vp.example.com/cb?token=a b&sid=1", "a b", "1"},
        {" https://vp.example.com/cb?token=ab\tc\n&sid=2 ", "abc", "2"},
        {"https://VP.Example.com/cb?token=Abc", "Abc", ""},
        // Only in the fragment: no token.
        {"https://vp.example.com/cb#token=abc", std::nullopt, ""},
        {"https://vp.example.com/cb?sid=1#token=abc", std::nullopt, ""},
        // Repeated keys: the last one counts.
        {"https://vp.example.com/cb?token=one&sid=1&token=two&sid=2", "two", "2"},
        {"https://vp.example.com/cb?token=&token=", "", ""},
        {"https://:443/cb?token=abc", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_token_text(c.text);
        // Stops here on a mismatch, so that *c.token below is read only when a token is expected.
        ASSERT_EQ(parsed.has_value(), c.token.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->token, *c.token) << c.text;
            EXPECT_EQ(parsed->sid, c.sid) << c.text;
        }
    }
}

}  // namespace
