/*
 * Checks what the map pages receive: stored points turned into pixel positions, map sizes and
 * overlays, file paths, and the result of switching the basemap. The shape tests feed JSON items
 * straight into the iterator, while the command tests place files in the test folders and call the
 * same functions the pages use. The expected pixels follow from each map's calibration, so a
 * changed calibration changes many numbers here at once. The render test keeps one cache object
 * across its calls, and its steps depend on the order in which the file is rewritten.
 */
#include "mapdata/map_results.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>

#include "mapdata/map_commands.hpp"
#include "mapdata_test_support.hpp"
#include "telemetry/counters.hpp"

namespace {

namespace fs = std::filesystem;
using namespace thevorn_overlay_lib::mapdata;
using mapdata_test::write_text;
using overlay_core::MapSource;

const overlay_core::MapCalibration& kestrow() { return overlay_core::calibration_for_source(MapSource::Kestrow); }
const overlay_core::MapCalibration& imagery_cal() {
    return overlay_core::calibration_for_source(MapSource::VornmapsLight);
}

// Drains the iterator into a vector. Items it cannot place are skipped, so the result may be
// shorter than the input.
std::vector<base::OrderedJson> render(const base::Json& items, const std::string& kind,
                                      const overlay_core::MapCalibration& cal) {
    std::vector<base::OrderedJson> out;
    PoiShapeIter iter(items, kind, cal);
    while (auto item = iter.next()) out.push_back(std::move(*item));
    return out;
}

// World y drives px and world x drives py. On this map px = (0 + 505000) / 1112000 * 7800 =
// 3542.266 and py = (0 + 607000) / 1116000 * 7817 = 4251.720. The radius uses the horizontal
// scale: 100 m * 7800 / 11120 = 70.144.
TEST(PoiShapeIter, CircleOnBothCalibrations) {
    const base::Json items = base::Json::array({{{"x", 0}, {"y", 0}, {"shape", "circle"}, {"radius_m", 100}, {"label", "A"}}});
    auto k = render(items, "point", kestrow());
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0]["label"], "A");
    EXPECT_NEAR(k[0]["px"].get<double>(), 3542.266, 1e-3);
    EXPECT_NEAR(k[0]["py"].get<double>(), 4251.720, 1e-3);
    EXPECT_NEAR(k[0]["radiusPx"].get<double>(), 70.144, 1e-3);
    EXPECT_EQ(k[0]["xCm"], 0.0);
    EXPECT_FALSE(k[0].contains("pointsPx") || k[0].contains("labelPx") || k[0].contains("labelPy"));
    // Walking the ordered JSON checks the order of the members as well as which ones are present.
    std::string keys;
    for (const auto& [key, value] : k[0].items()) keys += key + " ";
    EXPECT_EQ(keys, "label px py xCm yCm radiusPx ");

    auto i = render(items, "point", imagery_cal());
    EXPECT_NEAR(i[0]["px"].get<double>(), 1134.522, 1e-3);
    EXPECT_NEAR(i[0]["py"].get<double>(), 1252.026, 1e-3);
    EXPECT_NEAR(i[0]["radiusPx"].get<double>(), 20.259, 1e-3);
}

// A polygon without its own x and y gets a position from its points: the 100000 cm square is
// placed at 50000, 50000, and for a zone the label goes there too.
TEST(PoiShapeIter, PolygonsRadiiAndLabelPositions) {
    const base::Json square = {{"shape", "polygon"},
                               {"points", {{0, 0}, {0, 100000}, {100000, 100000}, {100000, 0}}},
                               {"label", "Z"}};
    auto z = render(base::Json::array({square}), "zone", kestrow());
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0]["xCm"], 50000.0);
    EXPECT_EQ(z[0]["yCm"], 50000.0);
    const double expected[4][2] = {{3542.266, 4251.720}, {4243.705, 4251.720}, {4243.705, 4952.168}, {3542.266, 4952.168}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(z[0]["pointsPx"][v][0].get<double>(), expected[v][0], 1e-3);
        EXPECT_NEAR(z[0]["pointsPx"][v][1].get<double>(), expected[v][1], 1e-3);
    }
    EXPECT_NEAR(z[0]["labelPx"].get<double>(), 3892.986, 1e-3);
    EXPECT_NEAR(z[0]["labelPy"].get<double>(), 4601.944, 1e-3);

    struct Case {
        base::Json item;
        const char* kind;
        // Just the first answer is summarised, which is enough because each row renders a single
        // item.
        const char* summary;  // which members the answer has, or "none"
    };
    auto summary = [](const std::vector<base::OrderedJson>& out) {
        if (out.empty()) return std::string("none");
        std::string keys;
        for (const auto& [key, value] : out[0].items()) keys += key + " ";
        return keys;
    };
    // Fewer than three usable points leave no outline, so the item needs its own x and y to appear
    // at all. Points holding strings or a single number are dropped and a third coordinate is
    // ignored. A radius of zero or less gives a plain marker. Shape names are case-sensitive, and
    // label positions are added for the "zone" kind.
    const Case cases[] = {
        {{{"shape", "polygon"}, {"points", {{0, 0}, {1, 1}}}}, "zone", "none"},
        {{{"shape", "polygon"}, {"points", {{0, 0}, {1, 1}}}, {"x", 1}, {"y", 2}}, "zone",
         "label px py xCm yCm labelPx labelPy "},
        {{{"shape", "polygon"}, {"points", {{"0", "0"}, {0}, {0, 0}, {0, 1}, {1, 1, 7}}}}, "point",
         "label px py xCm yCm pointsPx "},
        {{{"shape", "circle"}, {"radius_m", 0}, {"x", 0}, {"y", 0}}, "point", "label px py xCm yCm "},
        {{{"shape", "circle"}, {"radius_m", -3}, {"x", 0}, {"y", 0}}, "point", "label px py xCm yCm "},
        {{{"shape", "circle"}, {"radius_m", 10}, {"x", 0}, {"y", 0}}, "zone", "label px py xCm yCm radiusPx labelPx labelPy "},
        {{{"shape", "Circle"}, {"radius_m", 10}, {"x", 0}, {"y", 0}}, "point", "label px py xCm yCm "},
        {{{"shape", "POLYGON"}, {"points", {{0, 0}, {0, 1}, {1, 1}}}}, "point", "none"},
        {{{"x", "1"}, {"y", 2}}, "point", "none"},
        {5, "point", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary(render(base::Json::array({c.item}), c.kind, kestrow())), c.summary) << c.item.dump();
    }
    // Index 5 is the circle of kind "zone" in the table above; rows put in before it would shift
    // this index.
    const auto circle_zone = render(base::Json::array({cases[5].item}), "zone", kestrow());
    EXPECT_EQ(circle_zone[0]["labelPx"], circle_zone[0]["px"]);
}

class MapCommandsTest : public mapdata_test::DataDirTest {};

TEST_F(MapCommandsTest, MapInfoNumbersAndTheWaterOverlay) {
    auto k = get_map_info(MapSource::Kestrow);
    EXPECT_EQ(k["imageWidthPx"], 7800);
    EXPECT_EQ(k["imageHeightPx"], 7817);
    EXPECT_NEAR(k["pxPerMX"].get<double>(), 7800.0 / 11120, 1e-12);
    EXPECT_NEAR(k["pxPerMY"].get<double>(), 7817.0 / 11160, 1e-12);
    EXPECT_EQ(k["source"], "kestrow");
    // The overlay is offered once its image exists on disk, so the list is empty until the file is
    // written below.
    EXPECT_EQ(k["overlays"], base::OrderedJson::array());

    write_text(imagery() / "freshwater.png", "png");
    k = get_map_info(MapSource::Kestrow);
    ASSERT_EQ(k["overlays"].size(), 1u);
    EXPECT_EQ(k["overlays"][0]["key"], "freshwater");
    EXPECT_EQ(k["overlays"][0]["path"], (imagery() / "freshwater.png").string());
    // The bounds are left, top, right and bottom in pixels of the current map. The picture covers
    // 12340 m, more than the 11120 m of this map, so it starts at negative pixels and is 12340 *
    // 7800 / 11120 = 8655.755 wide. On the imagery map it fills the 2500 pixel square exactly.
    const double bounds[] = {-385.791, -77.049, 8269.964, 8566.479};
    for (int b = 0; b < 4; ++b) EXPECT_NEAR(k["overlays"][0]["boundsPx"][b].get<double>(), bounds[b], 1e-3);

    const auto light = get_map_info(MapSource::VornmapsLight);
    EXPECT_EQ(light["imageWidthPx"], 2500);
    EXPECT_NEAR(light["pxPerMX"].get<double>(), 2500.0 / 12340, 1e-12);
    EXPECT_NEAR(light["pxPerMY"].get<double>(), 2500.0 / 12340, 1e-12);
    EXPECT_EQ(light["overlays"][0]["boundsPx"], base::OrderedJson::array({0.0, 0.0, 2500.0, 2500.0}));
    std::string keys;
    for (const auto& [key, value] : light.items()) keys += key + " ";
    EXPECT_EQ(keys, "imageWidthPx imageHeightPx pxPerMX pxPerMY source overlays ");
}

TEST_F(MapCommandsTest, StatusAndBasemapPaths) {
    EXPECT_EQ(data_status().dump(), R"({"basemapMinimap":false,"basemapFullmap":false,"pois":false})");
    write_text(local() / "basemap" / "fullmap.webp", "x");
    write_text(local() / "pois_gateway.json", "{}");
    EXPECT_EQ(data_status().dump(), R"({"basemapMinimap":false,"basemapFullmap":true,"pois":true})");

    // Paths are built from the source and not from what exists: the minimap path is returned
    // although that file was never written. The status call is the one that tells which files are
    // present.
    const auto k = get_basemap_paths(MapSource::Kestrow);
    EXPECT_EQ(k["minimap"], (local() / "basemap" / "minimap.webp").string());
    EXPECT_EQ(k["fullmap"], (local() / "basemap" / "fullmap.webp").string());
    EXPECT_TRUE(k["minimapDecodeWidth"].is_null());
    // This source uses one image for both views, and the decode width tells the page to load the
    // minimap at 1250, half of the 2500 pixel image.
    const auto d = get_basemap_paths(MapSource::VornmapsDark);
    EXPECT_EQ(d["minimap"], (imagery() / "dark.png").string());
    EXPECT_EQ(d["fullmap"], d["minimap"]);
    EXPECT_EQ(d["source"], "vornmaps_dark");
    EXPECT_EQ(d["minimapDecodeWidth"], 1250);
}

TEST_F(MapCommandsTest, PoisRenderIsCachedBySourceTimeAndLength) {
    PoisRenderCache cache;
    const auto missing = get_pois_render(MapSource::Kestrow, cache);
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("No such file"), std::string::npos);
    EXPECT_FALSE(get_pois().has_value());

    // The second layer has a number where its items belong and no kind. It is still listed, with
    // no items and the kind "point", and it comes first because layers are sorted by key.
    const fs::path file = local() / "pois_gateway.json";
    write_text(file, R"({"layers": {"water": {"kind": "point", "items": [{"x": 0, "y": 0, "label": "L"}]},
                                  "food": {"items": 3}}})");
    // Fixing the file time makes the answer predictable: 1700000000 s and 123456 microseconds
    // become 1700000000123 in updatedAtMs, with the rest of the microseconds cut off.
    struct timeval times[2] = {{1700000000, 123456}, {1700000000, 123456}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    const auto first = get_pois_render(MapSource::Kestrow, cache).value();
    EXPECT_EQ(first.dump(),
              R"([{"key":"food","kind":"point","items":[],"updatedAtMs":1700000000123},)"
              R"({"key":"water","kind":"point","items":[{"label":"L","px":3542.26618705036,"py":4251.719534050179,"xCm":0.0,"yCm":0.0}],"updatedAtMs":1700000000123}])");

    // Same length and time: the answer comes from the cache, not the (changed) file.
    write_text(file, std::string(base::read_file(file)->size(), ' '));
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    EXPECT_EQ(get_pois_render(MapSource::Kestrow, cache).value(), first);
    // Another source rebuilds (and the blank file fails to parse).
    EXPECT_FALSE(get_pois_render(MapSource::VornmapsLight, cache).has_value());
    // A new modification time rebuilds.
    write_text(file, R"({"layers": []})");
    // The second entry is the modification time; the first is the access time and stays as it was.
    times[1].tv_sec += 5;
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    EXPECT_EQ(get_pois_render(MapSource::Kestrow, cache).value(), base::OrderedJson::array());
    EXPECT_EQ(get_pois().value(), (base::Json{{"layers", base::Json::array()}}));
}

// Both commands report the system's text and error number without the path, so they give equal
// messages for the same cause.
TEST_F(MapCommandsTest, FileErrorsReachThePagesInOneFormWithoutTheFolder) {
    const fs::path file = local() / "pois_gateway.json";
    struct Case {
        const char* name;
        bool folder_in_place;
        const char* expected;
    };
    const Case cases[] = {
        {"missing file", false, "No such file or directory (os error 2)"},
        {"a folder where the file should be", true, "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(local());
        // Creates a directory under the file's own name, so the path exists but cannot be read as
        // a file.
        if (c.folder_in_place) fs::create_directories(file);
        PoisRenderCache cache;
        const auto pois = get_pois();
        const auto render = get_pois_render(MapSource::Kestrow, cache);
        ASSERT_FALSE(pois.has_value());
        ASSERT_FALSE(render.has_value());
        EXPECT_EQ(pois.error(), c.expected);
        EXPECT_EQ(render.error(), c.expected);
    }
}

// A successful switch saves the setting first and then asks for a rebroadcast, in that order. An
// unknown name does neither and is repeated in the error exactly as given.
TEST_F(MapCommandsTest, BasemapSourceSwitch) {
    std::vector<std::string> calls;
    BasemapSwitchHooks hooks{[&](base::Json patch) { calls.push_back(patch.dump()); }, [&] { calls.push_back("rebroadcast"); }};
    FetchContext context;
    // The counter may already hold counts from elsewhere in the process, so the test looks at the
    // difference. Three calls follow but the count rises by two, because the rejected name is not
    // counted.
    const auto before = thevorn_overlay_lib::telemetry::feature_count(thevorn_overlay_lib::telemetry::FeatureSlot::BasemapChange);
    // Names are matched exactly, so the leading space and the capital letter are not forgiven.
    const auto unknown = set_basemap_source(context, " Kestrow", hooks);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "unknown basemap source  Kestrow");
    EXPECT_TRUE(calls.empty());

    EXPECT_TRUE(set_basemap_source(context, "kestrow", hooks).value().is_null());
    write_text(imagery() / "dark.png", "present");
    EXPECT_TRUE(set_basemap_source(context, "vornmaps_dark", hooks).has_value());
    EXPECT_EQ(calls, (std::vector<std::string>{R"({"map":{"basemap":"kestrow"}})", "rebroadcast",
                                               R"({"map":{"basemap":"vornmaps_dark"}})", "rebroadcast"}));
    EXPECT_EQ(thevorn_overlay_lib::telemetry::feature_count(thevorn_overlay_lib::telemetry::FeatureSlot::BasemapChange),
              before + 2);
}

}  // namespace
