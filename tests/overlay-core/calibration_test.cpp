/*
 * Checks the conversion between game positions in centimetres and pixels on the map images, and
 * the reading of the calibration documents behind it. A MapSource selects a calibration, which
 * then goes into game_to_px, px_to_game and contains_px. The light and dark imagery share one
 * calibration object, while the Kestrow image has its own. Conversions do not clamp, so whether a
 * pixel is on the image is a separate question. Broken documents give an error text when parsed,
 * but an embedded one that cannot be read ends the process.
 */
#include "overlay_core/calibration.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace overlay_core {
namespace {

// Pairs a game position with the pixel it must reach. The flag inside tells whether that pixel is
// on the image; anchors beyond the edge still have an exact expected pixel.
struct Anchor {
    MapSource source;
    double x_cm;
    double y_cm;
    double px;
    double py;
    bool inside;
};

// Surveyed anchors of both image families; the transform must hit them within 0.01 px.
const Anchor kAnchors[] = {
    {MapSource::Kestrow, -231654.353, 52099.673, 3907.71, 2629.10, true},
    {MapSource::Kestrow, -159923.370, 293325.380, 5599.76, 3131.54, true},
    {MapSource::Kestrow, 41151.966, -88576.924, 2920.95, 4539.97, true},
    {MapSource::Kestrow, -51899.767, 158669.822, 4655.24, 3888.19, true},
    {MapSource::Kestrow, 404868.089, 436554.633, 6604.43, 7087.61, true},
    {MapSource::Kestrow, 608519.832, -178543.339, 2289.89, 8514.08, false},
    {MapSource::VornmapsLight, -231654.353, 52099.673, 1240.07, 782.71, true},
    {MapSource::VornmapsLight, -159923.370, 293325.380, 1728.78, 928.03, true},
    {MapSource::VornmapsDark, 41151.966, -88576.924, 955.07, 1335.40, true},
    {MapSource::VornmapsDark, -51899.767, 158669.822, 1455.98, 1146.88, true},
    {MapSource::VornmapsLight, 404868.089, 436554.633, 2018.95, 2072.26, true},
    {MapSource::VornmapsDark, 608519.832, -178543.339, 772.81, 2484.85, true},
    {MapSource::VornmapsLight, 700000.0, -178543.339, 772.81, 2670.18, false},
};

TEST(Calibration, AnchorsMapToTheirPixelsUnclampedAndBack) {
    for (const Anchor& a : kAnchors) {
        SCOPED_TRACE(testing::Message() << a.source.key() << " (" << a.x_cm << ", " << a.y_cm << ")");
        const MapCalibration& cal = calibration_for_source(a.source);
        // The axes cross over: game x gives py and game y gives px. For the first anchor, px is
        // (52.0997 + 505) / 1112 * 7800 = 3907.71 and py is (-231.6544 + 607) / 1116 * 7817 =
        // 2629.10.
        const PixelPoint pixel = game_to_px(cal, a.x_cm, a.y_cm);
        EXPECT_NEAR(pixel.px, a.px, 0.01);
        EXPECT_NEAR(pixel.py, a.py, 0.01);
        // The same position can differ between images: x 608519.832 lies beyond the Kestrow limit
        // of 509 thousand, giving py 8514.08 on an image 7817 high, but within the imagery's 616
        // thousand.
        EXPECT_EQ(contains_px(pixel.px, pixel.py, cal), a.inside);

        // Goes back from the computed pixel and not from the table. The table is rounded to 0.01
        // px, which is about 5 cm on the imagery, far too coarse for the tolerance below.
        const WorldPoint back = px_to_game(cal, pixel.px, pixel.py);
        EXPECT_NEAR(back.x, a.x_cm, 1e-6);
        EXPECT_NEAR(back.y, a.y_cm, 1e-6);
    }
}

TEST(Calibration, EmbeddedDocumentsHoldTheFrameValues) {
    const MapCalibration& community = default_calibration();
    EXPECT_EQ(community.map, "Gateway_v0.21.7");
    // The limits are in thousands of centimetres, so -607 stands for -607000 cm. X spans 1116
    // units over the image height and Y spans 1112 over the width.
    EXPECT_EQ(community.min_X, -607.0);
    EXPECT_EQ(community.max_X, 509.0);
    EXPECT_EQ(community.min_Y, -505.0);
    EXPECT_EQ(community.max_Y, 607.0);
    EXPECT_EQ(community.image_width_px, 7800u);
    EXPECT_EQ(community.image_height_px, 7817u);
    EXPECT_EQ(community.north_offset_deg, 0.0);

    const MapCalibration& imagery = calibration_for_source(MapSource::VornmapsDark);
    EXPECT_EQ(imagery.map, "Gateway_vornmaps");
    EXPECT_EQ(imagery.min_X, -618.0);
    EXPECT_EQ(imagery.max_X, 616.0);
    EXPECT_EQ(imagery.min_Y, -560.0);
    EXPECT_EQ(imagery.max_Y, 674.0);
    EXPECT_EQ(imagery.image_width_px, 2500u);
    EXPECT_EQ(imagery.image_height_px, 2500u);
    EXPECT_EQ(imagery.north_offset_deg, 0.0);

    // One shared object per family.
    EXPECT_EQ(&community, &calibration_for_source(MapSource::Kestrow));
    // Compares addresses, not values: light and dark must return the very same object.
    EXPECT_EQ(&imagery, &calibration_for_source(MapSource::VornmapsLight));
    EXPECT_NE(&community, &imagery);
}

TEST(Calibration, ConcurrentFirstUseYieldsOneObject) {
    std::vector<const MapCalibration*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is copied because the loop changes it while threads run. Each thread writes
        // only its own slot of a vector that is never resized, so no lock is needed.
        threads.emplace_back([&seen, i] {
            seen[i] = &calibration_for_source(i % 2 ? MapSource::VornmapsLight : MapSource::VornmapsDark);
        });
    }
    // Every thread has to finish before the slots are read.
    for (auto& t : threads) t.join();
    for (const auto* cal : seen) EXPECT_EQ(cal, &calibration_for_source(MapSource::VornmapsDark));
}

// Both ends of each axis belong to the image, so a pixel equal to the full width and height still
// counts. A NaN must be rejected explicitly or by the form of the comparison, since every ordered
// comparison with it is false.
TEST(Calibration, ContainsPxIncludesEdgesAndRejectsNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (MapSource source : {MapSource::Kestrow, MapSource::VornmapsLight}) {
        const MapCalibration& cal = calibration_for_source(source);
        const double w = cal.image_width_px;
        const double h = cal.image_height_px;
        SCOPED_TRACE(source.key());
        EXPECT_TRUE(contains_px(0, 0, cal));
        EXPECT_TRUE(contains_px(w, h, cal));
        EXPECT_FALSE(contains_px(-0.001, 10, cal));
        EXPECT_FALSE(contains_px(10, h + 0.001, cal));
        EXPECT_FALSE(contains_px(w + 0.001, 10, cal));
        EXPECT_FALSE(contains_px(10, -0.001, cal));
        EXPECT_FALSE(contains_px(nan, 10, cal));
        EXPECT_FALSE(contains_px(10, nan, cal));
    }
}

// Matching is exact: other letter case, a blank at either end or a shortened name all fall back to
// Kestrow instead of failing.
TEST(MapSourceKeys, OnlyExactImageryKeysSelectImagery) {
    const struct {
        const char* text;
        MapSource expected;
    } cases[] = {
        {"kestrow", MapSource::Kestrow},
        {"", MapSource::Kestrow},
        {"vornmaps_light", MapSource::VornmapsLight},
        {"vornmaps_dark", MapSource::VornmapsDark},
        {"VORNMAPS_LIGHT", MapSource::Kestrow},
        {"Vornmaps_dark", MapSource::Kestrow},
        {"KESTROW", MapSource::Kestrow},
        {" vornmaps_light", MapSource::Kestrow},
        {"vornmaps_dark ", MapSource::Kestrow},
        {"vornmaps", MapSource::Kestrow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapSource::from_key(c.text), c.expected) << '"' << c.text << '"';
    }
    // Each source must survive the trip through its own key, otherwise a stored key would select
    // another image.
    for (MapSource source : {MapSource::Kestrow, MapSource::VornmapsLight, MapSource::VornmapsDark}) {
        EXPECT_EQ(MapSource::from_key(source.key()), source);
    }
    EXPECT_EQ(MapSource{}.key(), "kestrow");
}

// Holds just the required fields. It leaves out north_offset_deg, which makes it the base for the
// default check below.
constexpr const char* kMinimalDocument =
    R"({"map":"m","min_X":-1,"max_X":1.5,"min_Y":-2,"max_Y":2,"image_width_px":10,"image_height_px":20})";

TEST(RawCalibrationRead, DefaultsNorthOffsetAndSkipsUnknownKeys) {
    auto raw = RawCalibration::parse(kMinimalDocument);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->north_offset_deg, 0.0);
    EXPECT_EQ(raw->max_X, 1.5);
    EXPECT_EQ(raw->image_height_px, 20u);

    // Unknown keys are skipped whatever they contain, whole numbers are accepted for the limits,
    // 4294967295 is the largest width that fits 32 bits, and whitespace may follow the document.
    auto with_extras = RawCalibration::parse(
        R"({"_notes":["x"],"scale":2.5,"north_offset_deg":-3,"map":"m","min_X":0,"max_X":1,)"
        R"("min_Y":0,"max_Y":1,"image_width_px":4294967295,"image_height_px":1,"selftest_anchors":[{}]})"
        " \t\r\n");
    ASSERT_TRUE(with_extras) << with_extras.error();
    EXPECT_EQ(with_extras->north_offset_deg, -3.0);
    EXPECT_EQ(with_extras->image_width_px, 4294967295u);
}

// Sizes have to be written as unsigned integers: -1, 10.0 and 4294967296, one above the largest
// value, are all refused. An optional field with the wrong type is an error too, and does not fall
// back to its default.
TEST(RawCalibrationRead, RejectsBrokenDocuments) {
    const struct {
        std::string document;
        const char* error_part;
    } cases[] = {
        {R"({"min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":10,"image_height_px":20})",
         "missing field `map`"},
        {R"({"map":"m","min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":10})",
         "missing field `image_height_px`"},
        {R"({"map":"m","map":"n","min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":10,"image_height_px":20})",
         "duplicate field `map`"},
        {R"({"map":"m","min_X":"-1","max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":10,"image_height_px":20})",
         "invalid type"},
        {R"({"map":"m","min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":-1,"image_height_px":20})",
         "expected u32"},
        {R"({"map":"m","min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":10.0,"image_height_px":20})",
         "expected u32"},
        {R"({"map":"m","min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":4294967296,"image_height_px":20})",
         "expected u32"},
        {R"({"map":"m","min_X":-1,"max_X":1,"min_Y":-2,"max_Y":2,"image_width_px":10,"image_height_px":20,"north_offset_deg":"0"})",
         "invalid type"},
        {std::string(kMinimalDocument) + " x", ""},
        {"{\"map\":", ""},
        {"[]", ""},
    };
    for (const auto& c : cases) {
        auto raw = RawCalibration::parse(c.document);
        // Has to stop the test on failure, because the next line reads the error, which exists
        // only when parsing failed.
        ASSERT_FALSE(raw) << c.document;
        EXPECT_NE(raw.error().find(c.error_part), std::string::npos) << raw.error();
    }
}

TEST(CalibrationDeathTest, BadEmbeddedDocumentEndsTheProcess) {
    // This style runs the test binary again for the child process instead of continuing from a
    // plain fork, which matters because another test here starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is matched as a pattern against what the dying process writes to stderr.
    // Several fields are missing from the document, and map is the one reported.
    EXPECT_DEATH(load_embedded_calibration(R"({"min_X":0})", "calibration.json"),
                 "embedded calibration.json must parse: missing field `map`");
}

}  // namespace
}  // namespace overlay_core
