/*
 * Runs the map data parser over small texts and stored sample files and compares what comes out,
 * mostly as compact JSON strings. The fixture tests go through the disk: they put three source
 * files in the cache folder, call the parser or the cache upgrade, and read back the documents in
 * the local folder. The table tests call one text parser each, so a failing row names the rule
 * that changed. The remaining tests hold two implementations of one job against each other:
 * hand-written scanners against regular expressions, and the direct text writer against the JSON
 * tree writer.
 */
#include "mapdata/map_data_parser.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/time.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata/map_js_scan.hpp"
#include "mapdata/poi_cache_text.hpp"
#include "mapdata/poi_item_json.hpp"
#include "mapdata_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib::mapdata;
using mapdata_test::fixture;
using mapdata_test::read_text;
using mapdata_test::write_text;

// Tests that need files on disk derive from this. The folders come from the base fixture, and a
// test calls put_golden_inputs itself when it wants a complete set of sources, so it can also
// start with none or remove one.
class MapDataParserTest : public mapdata_test::DataDirTest {
protected:
    // Copies the three sources under the same names the parser looks for in the cache folder.
    // Calling it again restores a file that a test has removed, which the upgrade loop relies on.
    void put_golden_inputs() {
        for (const char* name : {"map-data.js", "map-ai-spawn-zones.js", "data_1.txt"}) {
            write_text(cache() / name, fixture(std::string("golden/") + name));
        }
    }
};

// Comparing compact text rather than JSON values also pins number formatting, so 200.0 and 200
// count as different results.
std::string dump(const base::Json& value) { return base::to_compact_json(value); }

TEST_F(MapDataParserTest, GoldenFilesGiveByteExactDocuments) {
    put_golden_inputs();
    ASSERT_TRUE(parse_map_data().has_value());
    EXPECT_EQ(read_text(local() / "pois_gateway.json"), fixture("golden/pois_gateway.json"));
    // The stored sample cannot hold a fixed day, so its six-character placeholder is swapped for
    // today's local date before the comparison. The placeholder must be present: without it find
    // returns npos and replace throws.
    std::string sources = fixture("golden/sources.json");
    sources.replace(sources.find("@DATE@"), 6, base::format_local_time(base::system_clock().wall_now(), "%Y-%m-%d"));
    EXPECT_EQ(read_text(local() / "sources.json"), sources);
}

// A failed parse must leave the local folder as it was. An older points file keeps its content and
// no sources.json appears, both when an input is absent and when one cannot be accepted.
TEST_F(MapDataParserTest, MissingOrInvalidInputWritesNothing) {
    put_golden_inputs();
    write_text(local() / "pois_gateway.json", "previous");
    std::filesystem::remove(cache() / "data_1.txt");
    auto missing = parse_map_data();
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
    EXPECT_EQ(read_text(local() / "pois_gateway.json"), "previous");
    EXPECT_FALSE(std::filesystem::exists(local() / "sources.json"));

    // The record has the normal shape, but the byte 0xFF never occurs in valid UTF-8. With the
    // other two inputs intact, this text alone makes the whole parse fail.
    write_text(cache() / "data_1.txt", "text\twater\tLake\xff\n1,2,\n");
    EXPECT_FALSE(parse_map_data().has_value());
    EXPECT_EQ(read_text(local() / "pois_gateway.json"), "previous");
}

// Empty files are accepted, unlike missing ones. Readers of the document can therefore count on
// each layer key and its kind being there, with an empty items list.
TEST_F(MapDataParserTest, EmptySourcesStillWriteAllTenLayers) {
    for (const char* name : {"map-data.js", "map-ai-spawn-zones.js", "data_1.txt"}) write_text(cache() / name, "");
    ASSERT_TRUE(parse_map_data().has_value());
    const auto doc = base::parse_json_lenient(read_text(local() / "pois_gateway.json")).value();
    std::string layers;
    // Builds one "name:kind:count" entry per layer. The expected string lists them alphabetically
    // because the JSON object iterates its keys in sorted order, not in the order they were
    // written.
    for (const auto& [name, layer] : doc["layers"].items()) {
        layers += name + ":" + layer["kind"].get<std::string>() + ":" + std::to_string(layer["items"].size()) + " ";
    }
    EXPECT_EQ(layers,
              "food:zone:0 gastrolith:point:0 landmark:label:0 migration:zone:0 mudwallow:point:0 patrol:zone:0 "
              "region:label:0 saltlick:point:0 sanctuary:zone:0 water:point:0 ");
}

// Keyed points become records with the axes swapped: ueX 100 and ueY 200 give x 200.0 and y 100.0.
// Each key has its own list, and a key outside the three, such as "saltlick", ends up in none of
// them.
TEST(KeyedPointScanner, Table) {
    struct Case {
        const char* input;
        const char* saltrock;
        const char* mudwallow;
        const char* gastro;
    };
    // Quotes around member names are optional and line feeds count as white space, but ueX has to
    // come before ueY. Extra members may stand between or after them, while a nested brace between
    // them breaks the match. Values such as 1.2.3, a lone dot or a lone minus are not numbers, so
    // that point is dropped without an error.
    const Case cases[] = {
        {R"({key: "gastro", ueX: 100, ueY: 200})", "[]", "[]", R"([{"label":"","x":200.0,"y":100.0}])"},
        {R"({key: "saltlick", ueX: 100, ueY: 200})", "[]", "[]", "[]"},
        {R"({key: "gastro", ueX: 1.2.3, ueY: 200})", "[]", "[]", "[]"},
        {R"({"key": "saltrock", "a": 1, "ueX": -5, "b": {}, "ueY": 6})", "[]", "[]", "[]"},
        {R"({"key":"saltrock","ueX":-5,"ueY":6.5,"z":0})", R"([{"label":"","x":6.5,"y":-5.0}])", "[]", "[]"},
        {R"({key: "mudwallow", ueY: 1, ueX: 2})", "[]", "[]", "[]"},
        {R"({key: "mudwallow", ueX: ., ueY: 2} {key: "mudwallow", ueX: 3, ueY: -})", "[]", "[]", "[]"},
        {"{key: \"mudwallow\",\n ueX:\n 7, ueY: 8}", "[]", R"([{"label":"","x":8.0,"y":7.0}])", "[]"},
    };
    for (const auto& c : cases) {
        const auto points = parse_keyed_points(c.input);
        EXPECT_EQ(dump(points.saltrock), c.saltrock) << c.input;
        EXPECT_EQ(dump(points.mudwallow), c.mudwallow) << c.input;
        EXPECT_EQ(dump(points.gastro), c.gastro) << c.input;
    }
}

// Shapes are drawn in picture units and come out in centimetres with the axes swapped. The rows
// fit x = -607000 + cy * 1116000 / 1003 and y = -505000 + cx * 1112, so cx 500 and cy 501.5 give x
// -49000 and y 51000. A radius becomes metres at 11.12 per unit, so r 10 gives 111.2 up to
// rounding.
TEST(ZoneBodyScanner, Table) {
    struct Case {
        const char* body;
        const char* items;
    };
    // A points token counts only if it is exactly two numbers: "0,0 1,2,3 1000,0" keeps the first
    // and last. A polygon left with no point is dropped, but one point is enough here. In the last
    // row the string literal is split before 1000, because a hex escape would otherwise swallow
    // the digits that follow it.
    const Case cases[] = {
        {R"({ type: "circle", cx: 500, cy: 501.5, r: 10, label: " Haven " })",
         R"([{"label":" Haven ","radius_m":111.20000000000002,"shape":"circle","x":-49000.0,"y":51000.0}])"},
        {R"({ type: "circle", cx: 0, cy: 1003, r: 0, label: "" })",
         R"([{"label":"","radius_m":0.0,"shape":"circle","x":509000.0,"y":-505000.0}])"},
        {R"({ type: "circle", cx: 1000, cy: 0, r: 1.2.3, label: "bad" })", "[]"},
        {R"({ type: "polygon", points: "250,1003", label: "P" })",
         R"([{"label":"P","points":[[509000.0,-227000.0]],"shape":"polygon"}])"},
        {R"({ type: "polygon", points: "1,2,3 x,y 4", label: "none" })", "[]"},
        {R"({ type: "polygon", points: "0,0 1,2,3 1000,0", label: "two" })",
         R"([{"label":"two","points":[[-607000.0,-505000.0],[-607000.0,607000.0]],"shape":"polygon"}])"},
        // Polygons come after circles whatever their order in the body.
        {R"({ type: "polygon", points: "0,0", label: "p" }, { type: "circle", cx: 0, cy: 0, r: 1, label: "c" })",
         R"([{"label":"c","radius_m":11.12,"shape":"circle","x":-607000.0,"y":-505000.0},)"
         R"({"label":"p","points":[[-607000.0,-505000.0]],"shape":"polygon"}])"},
        // Unicode white space separates tokens too.
        {"{ type: \"polygon\", points: \"0,0\xE3\x80\x80" "1000,1003\", label: \"u\" }",
         R"([{"label":"u","points":[[-607000.0,-505000.0],[509000.0,607000.0]],"shape":"polygon"}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(parse_zone_body(c.body)), c.items) << c.body;
}

TEST(ZoneBlockScanner, Table) {
    const std::string circle = "    { type: \"circle\", cx: 0, cy: 0, r: 1, label: \"A\" },\n";
    const std::string circle_b = "    { type: \"circle\", cx: 0, cy: 0, r: 1, label: \"B\" },\n";
    struct Case {
        std::string input;
        // An absent zone adds nothing, while a zone that was found but is empty would show as
        // "name[]", so the summary keeps the two cases apart.
        std::string summary;  // names and labels found
    };
    auto summary = [](const ZoneLists& z) {
        std::string out;
        auto add = [&](const char* name, const std::optional<base::Json>& list) {
            if (!list) return;
            out += name;
            out += "[";
            for (const auto& item : *list) out += item["label"].get<std::string>();
            out += "]";
        };
        add("sanctuary", z.sanctuary);
        add("migration", z.migration);
        add("patrol", z.patrol);
        return out;
    };
    // The zone name must follow exactly two leading spaces in these rows, so three spaces find
    // nothing, and "food" is not one of the names looked for. When a name occurs twice the later
    // block replaces the earlier one, which is why the third row yields B and not AB.
    const Case cases[] = {
        {"  sanctuary: {\n" + circle + "  },\n", "sanctuary[A]"},
        // The last entry's closing brace has no comma: the block runs on to the next one that does.
        {"  patrol: {\n" + circle + "  }\n  migration: {\n" + circle_b + "  },\n", "patrol[AB]"},
        {"  migration: {\n" + circle + "  },\n  migration: {\n" + circle_b + "  },\n", "migration[B]"},
        {"   sanctuary: {\n" + circle + "  },\n", ""},
        {"  food: {\n" + circle + "  },\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(parse_zone_blocks(c.input)), c.summary) << c.input;
}

// Food zones are read as JSON from the text after the equals sign, with trailing semicolons and
// spaces allowed. Text that cannot be read this way, such as an array with a trailing comma inside
// an object, gives an empty list and not an error.
TEST(FoodZoneScanner, Table) {
    struct Case {
        const char* input;
        const char* zones;
    };
    // Species are the distinct non-empty config names in sorted order, and they serve as the label
    // when none is given: Deer, Boar, Deer becomes "Boar, Deer". A point needs numeric x and y,
    // and one usable point already makes the shape a polygon. Array entries that are not objects
    // still produce a blank item at 0,0. Integers beyond the signed range become doubles, and the
    // last of two equal keys wins.
    const Case cases[] = {
        {"var zones = [];;\n", "[]"},
        {"zones = [] x", "[]"},
        {"no equals sign [1]", "[]"},
        {"z = [{\"a\": 1,}]", "[]"},
        {"z = [{\"configs\": [{\"name\": \"Deer\"}, {\"name\": \"Boar\"}, {\"name\": \"Deer\"}, {\"name\": \"\"}, 4]}]",
         R"([{"label":"Boar, Deer","points":[],"shape":"point","species":["Boar","Deer"],"x":0.0,"y":0.0}])"},
        {"z = [{\"configs\": [], \"label\": \"Farm\", \"location\": {\"x\": 10, \"y\": 20}}] ; ",
         R"([{"label":"Farm","points":[],"shape":"point","species":[],"x":20.0,"y":10.0}])"},
        {"z = [{\"points\": [{\"x\": 1}, {\"y\": 5, \"x\": 6}, {\"x\": \"1\", \"y\": 2}], \"label\": 3}]",
         R"([{"label":"","points":[[5.0,6.0]],"shape":"polygon","species":[],"x":0.0,"y":0.0}])"},
        {"z = [null, \"x\"]",
         R"([{"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0},)"
         R"({"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
        {"z = [{\"location\": {\"x\": -1, \"y\": 18446744073709551615}}]",
         R"([{"label":"","points":[],"shape":"point","species":[],"x":1.8446744073709552e19,"y":-1.0}])"},
        {"z = [{\"label\": \"a\", \"label\": \"b\"}]",
         R"([{"label":"b","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(parse_food_zones(c.input)), c.zones) << c.input;
}

// A record is a "text" line plus the coordinate line after it. Coordinates are multiplied by 1000
// without swapping, so 1.5,-2.5 gives x 1500.0 and y -2500.0.
TEST(TextRecordScanner, Table) {
    struct Case {
        const char* input;
        const char* kind;
        const char* records;
    };
    // The second comma is required, so "1.5,-2.5" alone is no record. Names are trimmed and end at
    // the next tab; one that is blank after trimming is kept with an empty label, but one starting
    // with a colon is skipped. Asking for another kind returns nothing, and a record with a bad
    // number does not stop the next one from being found.
    const Case cases[] = {
        {"text\twater\t Lake \n1.5,-2.5,0\n", "water", R"([{"label":"Lake","x":1500.0,"y":-2500.0}])"},
        {"text\twater\tLake\n1.5,-2.5\n", "water", "[]"},
        {"text\twater\t:Lake\n1,2,3\n", "water", "[]"},
        {"text\tarea\tValley\tmore\r\n-3,4,1\r\n", "area", R"([{"label":"Valley","x":-3000.0,"y":4000.0}])"},
        {"text\tarea\tValley\n-3,4,1\n", "land", "[]"},
        {"text\tland\tPeak\n1.2.3,4,1\ntext\tland\tHill\n5,6,7\n", "land",
         R"([{"label":"Hill","x":5000.0,"y":6000.0}])"},
        {" text\tland\tPeak\n1,2,3\n", "land", "[]"},
        {"text\tland\t   \n1,2,3\n", "land", R"([{"label":"","x":1000.0,"y":2000.0}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(collect_data1_records(c.input, c.kind)), c.records) << c.input;
}

// This parser is line based and carries state: whether it is inside the Migration section, and
// which shape the coordinate lines belong to.
TEST(MigrationSectionScanner, Table) {
    struct Case {
        std::string input;
        std::string items;
    };
    // The start and end lines are kept apart so that rows can leave one out, repeat one or put
    // them in the wrong order.
    const std::string start = "dir\tMigration\n";
    const std::string end = "dirEnd\tMigration\n";
    // A polygon needs three distinct points, and a closing point equal to the first is dropped. A
    // circle takes its first coordinate line, needs a radius that is not negative, and turns
    // radius 5 into 50 m. Comments, blank lines and broken coordinate lines are skipped inside a
    // shape. Another "dir" line cuts the shape off, but a repeated Migration start does not, so
    // 3,3 still joins the polygon. Without an end line the section runs to the end of the text; an
    // end line before the start gives nothing.
    const Case cases[] = {
        {start + "line\ta\tNorth Ridge: 2\n1,1\n2,1\n2,2\n1,1\n" + end,
         R"([{"label":"North Ridge","points":[[1000.0,1000.0],[2000.0,1000.0],[2000.0,2000.0]],"shape":"polygon"}])"},
        {start + "line\ta\tTwo\n1,1\n2,2\n" + end, "[]"},
        {start + "circle\ta\tPond\n10,20,5\n11,21,6\n", R"([{"label":"Pond","radius_m":50.0,"shape":"circle","x":10000.0,"y":20000.0}])"},
        {start + "circle\ta\tPond\n10,20\n" + end, "[]"},
        {start + "circle\ta\tPond\n10,20,-1\n" + end, "[]"},
        {start + "line\tonly one tab\n1,1\n2,1\n2,2\n" + end, "[]"},
        {start + "path\ta\tP\n0,0\ndir\tRivers\n0,1\n1,1\n" + end, "[]"},
        {start + "path\ta\tP\n0,0\n# comment\n   \n0,1\nx,1\n1\n1,y\n1,1\n" + end,
         R"([{"label":"P","points":[[0.0,0.0],[0.0,1000.0],[1000.0,1000.0]],"shape":"polygon"}])"},
        {"line\ta\tBefore\n1,1\n2,1\n2,2\n" + start + end + "line\ta\tAfter\n1,1\n2,1\n2,2\n", "[]"},
        {end + start + "line\ta\tX\n1,1\n2,1\n2,2\n", "[]"},
        {start + " line\ta\tIndented\n1,1\n2,1\n2,2\n" + end, "[]"},
        {start + "line\ta\t a:b : c \n1,1\n2,1\n2,2\n" + start + "3,3\n" + end,
         R"([{"label":"a:b","points":[[1000.0,1000.0],[2000.0,1000.0],[2000.0,2000.0],[3000.0,3000.0]],"shape":"polygon"}])"},
        {start + "line\ta\t: only colon\n1,1\n2,1\n2,2\n" + end, "[]"},
        {start + "circle\ta\tC\r\n 1 , 2 , 3 \r\n" + end,
         R"([{"label":"C","radius_m":30.0,"shape":"circle","x":1000.0,"y":2000.0}])"},
        // Only a whole line starts or ends the section, wherever it stands in the file.
        {"text\twater\tLake\nx\n1,2,0\ndir\tMigration\r\ncircle\ta\tD\n1,2,3\n", R"([{"label":"D","radius_m":30.0,"shape":"circle","x":1000.0,"y":2000.0}])"},
        {"xdir\tMigration\ncircle\ta\tE\n1,2,3\n", "[]"},
        {"dir\tMigration\r", "[]"},
        {"a\ndirEnd\tMigration\r\n" + start + "circle\ta\tF\n1,2,3\n", "[]"},
        {"a\nxdirEnd\tMigration\n" + start + "circle\ta\tG\n1,2,3\n", R"([{"label":"G","radius_m":30.0,"shape":"circle","x":1000.0,"y":2000.0}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(parse_migration_section(c.input)), c.items) << c.input;
}

// Labels are matched through a reduced key: lower case, without "mmz", without spaces and
// non-ASCII letters, and with one final s removed. So "Swamps MMZ" becomes "swamp", and "Bass"
// loses a single s. A label that is not a string has an empty key.
TEST(MigrationMerge, LabelKeysAndUnmatchedShapes) {
    const std::pair<const char*, const char*> keys[] = {
        {"Swamps MMZ", "swamp"}, {"R\xC3\xADo Norte", "ronorte"}, {"Bass", "bas"}, {"mmz", ""}, {"North Ridge MMZ", "northridge"},
    };
    for (const auto& [label, key] : keys) EXPECT_EQ(migration_label_key(base::Json{{"label", label}}), key) << label;
    EXPECT_EQ(migration_label_key(base::Json{{"label", 5}}), "");

    // "North Ridges" and "North Ridge MMZ" both reduce to "northridge", so that candidate is taken
    // as already present. The two East Valley spellings share a key as well, yet both are
    // appended: candidates are compared with the items that were there before the call, not with
    // each other.
    base::Json items = base::Json::array({base::Json{{"label", "North Ridge MMZ"}}});
    const base::Json candidates = base::Json::array({base::Json{{"label", "North Ridges"}},
                                                     base::Json{{"label", "East Valley"}},
                                                     base::Json{{"label", "East-Valley"}}});
    append_unmatched_migration(items, candidates);
    EXPECT_EQ(dump(items), R"([{"label":"North Ridge MMZ"},{"label":"East Valley"},{"label":"East-Valley"}])");
}

// The scanners must find what the patterns find, match for match and group for group: each
// match written as its groups (offset+length, "-" when unmatched) and where it ends.
std::string where(std::string_view text, std::optional<std::string_view> group) {
    if (!group) return "-";
    // The offset comes from pointer subtraction, so the group has to be a view into this same text
    // and not a copy. Comparing offsets also catches a scanner that returns the right characters
    // from the wrong place.
    return std::to_string(group->data() - text.data()) + "+" + std::to_string(group->size());
}

std::string pattern_matches(const base::Regex& re, std::string_view text) {
    std::string out;
    for (const auto& match : re.find_all(text)) {
        // Group 0 is the whole match, so the loop starts at 1. The start of the match is not
        // recorded, only its groups and its end.
        for (std::size_t g = 1; g < match.groups.size(); ++g) out += where(text, match.groups[g]) + " ";
        out += "end " + std::to_string(match.end) + "\n";
    }
    return out;
}

// Takes the scanner and pointers to the members of its match type. They must be listed in the
// order of the pattern's groups, since the two result strings are compared as they are.
template <class Next, class... Groups>
std::string scanner_matches(std::string_view text, Next next, Groups... groups) {
    std::string out;
    // Each search resumes where the last match ended, as find_all does for matches that are not
    // empty. A scanner has to move its end forward on each match or this loop would not finish.
    for (auto match = next(text, 0); match; match = next(text, match->end)) {
        ((out += where(text, (*match).*groups) + " "), ...);
        out += "end " + std::to_string(match->end) + "\n";
    }
    return out;
}

TEST(PatternScanners, FindExactlyThePatternMatches) {
    using namespace thevorn_overlay_lib::mapdata::scan;
    const std::string inputs[] = {
        // Keyed points: quotes optional, entries between, the first usable entry decides.
        R"({key: "gastro", ueX: 1, ueY: 2} {"key":"mudwallow","ueX":-3.5,"ueY":4,"z":{}})",
        R"({ key: "a", key: "b", ueX: 1, ueY: 2 } { key: "Upper", ueX: 1, ueY: 2 } { key: "x_y", ueX: -, ueX: 5, ueY: 6 })",
        R"({ key:"akey":"b", ueX: 1. ueY: .2 } {{ key: "nested", ueX: 1, ueY: 2 }} { ueX: 1, key: "late", ueY: 2 })",
        R"({ "key"x: "no", ueX: 1, ueY: 2 } { key: "q", ueX": 1, ueY": 2 } { key: "z", ueX:1ueY:2} {key:"unclosed", ueX: 1)",
        // Unicode digits and white space are the wrapper's \d and \s.
        "{ key:\xE3\x80\x80\"gastro\", ueX:\xC2\xA0\xD9\xA1\xD9\xA2, ueY: 3\xD9\xA3 } { key: \"k\", ueX: 1\xEF\xBC\x91, ueY: 2 }",
        "{ key: \"gastro\", ueX: \xD9\xA1, ueX: 5, ueY: 6 }",
        // Zone blocks: two white-space characters at a line start, the first closing line.
        "x\n  sanctuary: {\n    a\n  },\n  patrol:{ b\n  }\n\t migration :{\n  },\n",
        "\n\n sanctuary: {\n\n },\n  patrol: {\n \n},\n\xC2\x85\xE3\x80\x80migration:\n{\r\n\r },",
        "  patrol: {\n  }\n", "   sanctuary: {\n  },\n", "  sanctuaryx: {\n  },\n  migration: { }\n  },\n",
        // Circles and polygons: fixed member order, labels may hold braces and line feeds.
        R"({ type: "circle", cx: 1, cy: -2.5, r: 3, label: "a{ type: "circle", cx: 4, cy: 5, r: 6, label: "b" })",
        "{type:\"circle\",cx:1,cy:2,r:3,label:\"\"} {\n\ttype:\n\"circle\",\ncx:\n1.2.3,\ncy:\xE2\x80\x83\xDB\xB1,\nr:-.,\nlabel:\n\"x\ny\"",
        R"({ type: "circle", cx: 1, cy: 2, r: 3, label: "open } { type: "circle", cx: 1, cy: 2, r: 3, label: "c")",
        R"({ type: "polygon", points: "1,2 3,4", label: "p" } { type: "polygon", points: "", label: "e" })",
        R"({ type: "polygon", points: "{ type: ", label: "polygon", points: "5,6", label: "q" } { type: "polygon", points: "1", label: ")",
        R"({ type: "polygon", points: "1,2" , label: "sp" } { type: "polygon", points: "1,2",label:"tight"})",
        // Text records: at line starts, the x and y of the next line, both followed by a comma.
        "text\twater\t Lake \tmore\n1.5,-2.5,0\ntext\tarea\tValley\r\n-3,4,1\r\ntext\tland\t\t\n1,2,3\n",
        "text\twater\tA\ntext\twater\tB\n1,2,\ntext\twaters\tC\n1,2,\n text\tland\tD\n1,2,\ntext\tland\tE\n\xD9\xA1,2,\n",
        "text\tarea\tF\n1,2\ntext\tarea\tG\n-,2,\ntext\tarea\tH\n..,-.,\ntext\tland\tI",
    };
    // Each input goes through all five scanners, not just the one it was written for. A zone or
    // text sample therefore also checks that the other scanners find nothing their patterns would
    // not find.
    for (const auto& input : inputs) {
        const std::string_view text = input;
        EXPECT_EQ(scanner_matches(text, next_keyed_point, &KeyedPointMatch::key, &KeyedPointMatch::uex,
                                  &KeyedPointMatch::uey),
                  pattern_matches(keyed_point_re(), text))
            << input;
        EXPECT_EQ(scanner_matches(text, next_zone_block, &ZoneBlockMatch::name, &ZoneBlockMatch::body),
                  pattern_matches(zone_block_re(), text))
            << input;
        EXPECT_EQ(scanner_matches(text, next_circle, &CircleMatch::cx, &CircleMatch::cy, &CircleMatch::r,
                                  &CircleMatch::label),
                  pattern_matches(circle_re(), text))
            << input;
        EXPECT_EQ(scanner_matches(text, next_polygon, &PolygonMatch::points, &PolygonMatch::label),
                  pattern_matches(polygon_re(), text))
            << input;
        EXPECT_EQ(scanner_matches(text, next_text_record, &TextRecordMatch::kind, &TextRecordMatch::name,
                                  &TextRecordMatch::x, &TextRecordMatch::y),
                  pattern_matches(text_record_re(), text))
            << input;
    }
}

// There are two sets of builders for the same items. Whole JSON values are compared here, so a
// member added to or renamed in one set must be changed in the other too.
TEST(PoiItemJson, SameFormsAsTheCacheBuilders) {
    EXPECT_EQ(poi_json::point_record("Lake", 1.5, -2.0), point_record("Lake", 1.5, -2.0));
    EXPECT_EQ(poi_json::circle_item("C", 1.0, 2.0, 3.5), circle_item("C", 1.0, 2.0, 3.5));
    base::Json points = base::Json::array({poi_json::number_array(1.0, 2.0), poi_json::number_array(3.0, 4.0)});
    EXPECT_EQ(poi_json::polygon_item("P", points), polygon_item("P", {{1.0, 2.0}, {3.0, 4.0}}));
    EXPECT_EQ(dump(poi_json::number_array(1.0, 2.0, 0.5)), "[1.0,2.0,0.5]");
}

// The cache file is written from the parser's records without their tree: its bytes must be the
// stored-file writer's bytes of that tree, for real inputs and for values at the edges.
TEST(PoiCacheText, SameBytesAsTheTreeWriter) {
    const std::string js = fixture("golden/map-data.js");
    const std::string zones = fixture("golden/map-ai-spawn-zones.js");
    const std::string data1 = fixture("golden/data_1.txt");
    const MapDataTexts golden{js, zones, data1};
    EXPECT_EQ(build_poi_cache_text(golden), base::to_pretty_json(build_poi_cache_from(golden)));
    EXPECT_EQ(build_poi_cache_text(golden), fixture("golden/pois_gateway.json"));
    // With no records at all both writers must still agree, which covers the layout of empty
    // lists.
    EXPECT_EQ(poi_cache_text({}), base::to_pretty_json(poi_cache_tree({})));
    // Handed to the file in pieces, as a refresh writes it: the same bytes.
    const auto pieces_of = [](const auto& write) {
        std::string joined;
        std::size_t pieces = 0;
        write([&](std::string_view piece) {
            joined += piece;
            ++pieces;
        });
        return std::pair{joined, pieces};
    };
    EXPECT_EQ(pieces_of([&](const auto& sink) { write_poi_cache_text(golden, sink); }).first, build_poi_cache_text(golden));
    // 20000 records make the text long enough to be handed over in several pieces. More than two
    // pieces shows that the writer does not collect the whole text first, and the joined pieces
    // must still equal the single string.
    PoiCacheRecords many;
    for (int i = 0; i < 20000; ++i) many.water.push_back({"Place " + std::to_string(i), i * 0.5, -i * 1.25});
    const auto [joined, pieces] = pieces_of([&](const auto& sink) { write_poi_cache_text(many, sink); });
    EXPECT_EQ(joined, poi_cache_text(many));
    EXPECT_GT(pieces, 2u);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers what a JSON string writer treats specially: nothing at all, quotes and backslashes,
    // control characters, bytes that are not valid UTF-8 (a stray 0xFF, a cut-off sequence, an
    // encoded surrogate), and valid characters of two, three and four bytes.
    const std::string labels[] = {"", "say \"hi\" \\ there", "tab\tcr\r\nnl\x01\x1f\x7f",
                                  "bad \xff\xc3 \xed\xa0\x80 end", "R\xC3\xADo \xE6\x9D\xB1 \xF0\x9F\x90\xBE"};
    // Covers negative zero, very large and very small magnitudes, the smallest subnormal 5e-324, a
    // literal just past 2^53 that rounds to a neighbour, and infinities and NaN, for which JSON
    // has no number form.
    const double numbers[] = {0.0, -0.0, 1e300, -1e-300, 5e-324, 1e16, 9007199254740993.0, 0.1, -49000.0,
                              111.20000000000002, inf, -inf, nan};
    PoiCacheRecords records;
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        for (std::size_t j = 0; j < std::size(numbers); ++j) {
            const double a = numbers[j];
            // The shift of i + 1 runs from 1 to 5 over 13 numbers, so b is taken from a different
            // entry than a. Together the loops give 65 records per filled layer and pair each
            // label with each number.
            const double b = numbers[(j + i + 1) % std::size(numbers)];
            const std::string& label = labels[(i + j) % std::size(labels)];
            records.water.push_back({label, a, b});
            records.landmark.push_back({label, b, a});
            records.migration.push_back(PoiCircle{label, a, b, a});
            records.patrol.push_back(PoiPolygon{label, {{a, b}, {b, a}}});
            // Even j leaves the point list empty and odd j gives it one point, so both shapes of a
            // food item are written.
            records.food.push_back({label, j % 2 == 0 ? std::vector<PoiXY>{} : std::vector<PoiXY>{{a, b}},
                                    {labels[i], labels[j % std::size(labels)]}, a, b});
        }
    }
    EXPECT_EQ(poi_cache_text(records), base::to_pretty_json(poi_cache_tree(records)));
}

// A cache is left alone when its version is an integer of at least 7; otherwise it is rebuilt from
// the downloaded sources, provided they are there.
TEST_F(MapDataParserTest, UpgradeRebuildsOnlyOutdatedCaches) {
    struct Case {
        const char* cache;
        bool with_data1;
        bool rebuilt;
    };
    // Version 8 stays, so a newer file is not replaced by an older form. 7.0 and "7" do not count
    // as integers and lead to a rebuild, as does text that is not JSON. In the last row the file
    // is outdated but a source is missing, so the old content stays.
    const Case cases[] = {
        {R"({"version": 7})", true, false}, {R"({"version": 8})", true, false},
        {R"({"version": 6})", true, true},  {R"({"version": -1})", true, true},
        {R"({"version": 6.5})", true, true}, {R"({"version": 7.0})", true, true},
        {R"({"version": "7"})", true, true}, {"not json", true, true},
        {R"({"version": 6})", false, false},
    };
    for (const auto& c : cases) {
        // Each row starts from an emptied local folder and a full set of sources, because the row
        // before may have rebuilt the file.
        std::filesystem::remove_all(local());
        put_golden_inputs();
        if (!c.with_data1) std::filesystem::remove(cache() / "data_1.txt");
        write_text(local() / "pois_gateway.json", c.cache);
        mapdata_test::LogCapture log;
        upgrade_poi_cache();
        const bool rebuilt = read_text(local() / "pois_gateway.json") != c.cache;
        EXPECT_EQ(rebuilt, c.rebuilt) << c.cache;
        const bool logged = log.has("info", "pois upgraded to version 7 from cache");
        EXPECT_EQ(logged, c.rebuilt) << c.cache << "\n" << log.text();
        // When nothing is rebuilt the log must be completely empty, even in the row where the
        // rebuild was impossible for lack of a source.
        if (!c.rebuilt) {
            EXPECT_EQ(log.text(), "") << c.cache;
        }
    }
}

}  // namespace
