/*
 * Drives the local line store through adding, listing and clearing, with a temporary profile for
 * its file, in-memory settings for the basemap and a recorder for events. Points enter as basemap
 * pixels, are stored in world centimetres and come back as pixels of the basemap selected at that
 * moment. The tests check the limits, refusals, accepted file forms and change events along that
 * path, comparing the store in memory with the file on disk.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "store/local_lines.hpp"
#include "store/settings_defaults.hpp"
#include "store_test_support.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;
using base::Json;
using store::MaproomPointPx;
using store_test::read_text;
using store_test::write_text;

class LocalLines : public store_test::TempProfile {
protected:
    void SetUp() override {
        TempProfile::SetUp();
        // The save callback just reports success, so the settings stay in memory; the state is
        // built after the profile's own SetUp has run.
        settings_ = std::make_unique<store::SettingsState>(
            store::default_settings(), base::system_clock(), [](const Json&) { return base::ok(); });
    }
    void select(const char* basemap) {
        (*settings_->tree.lock())["map"]["basemap"] = basemap;
    }
    base::Status add(std::vector<MaproomPointPx> points, std::optional<std::string> color = {}) {
        return store::local_line_add(*settings_, events_, lines_, points, color);
    }
    std::size_t changed_events() const {
        std::size_t n = 0;
        for (const auto& e : events_.events()) {
            if (e.name == "locallines://changed" && !e.payload) ++n;
        }
        return n;
    }
    Json stored() const { return *base::parse_json_lenient(read_text(store::local_lines_path())); }

    std::unique_ptr<store::SettingsState> settings_;
    store_test::RecordingEvents events_;
    store::LocalLineStore lines_;
};

std::vector<MaproomPointPx> points(std::size_t n) {
    std::vector<MaproomPointPx> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({double(i), double(i) * 2});
    return out;
}

TEST_F(LocalLines, AddsByPointCount) {
    struct Case {
        std::size_t count;
        std::optional<std::size_t> stored;  // none: refused
    };
    // 181 points are cut to 180 and accepted, while 0 and 1 are refused with nothing stored. The
    // two accepted cases account for the two events and two saved lines checked after the loop.
    const Case cases[] = {{0, std::nullopt}, {1, std::nullopt}, {2, 2}, {181, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::size_t before = lines_.lines.size();
        auto status = add(points(c.count));
        if (!c.stored) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error(), "La línea necesita al menos dos puntos.");
            EXPECT_EQ(lines_.lines.size(), before);
        } else {
            ASSERT_TRUE(status);
            EXPECT_EQ(lines_.lines.back().points.size(), *c.stored);
        }
    }
    EXPECT_EQ(changed_events(), 2u);
    EXPECT_EQ(stored()["lines"].size(), 2u);
    EXPECT_EQ(stored()["version"], 1);
}

TEST_F(LocalLines, Colours) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> kept;
    };
    // A colour is kept, in lower case, when it is # with six hex digits. The other forms here,
    // even one with just a trailing space, do not refuse the line; it is stored without a colour.
    const Case cases[] = {
        {"#AABBCC", "#aabbcc"}, {"#aabbcc", "#aabbcc"}, {"#abc", std::nullopt},
        {"aabbcc", std::nullopt}, {"#aabbcc ", std::nullopt}, {"#gg0000", std::nullopt},
        {"", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.value_or("<none>"));
        ASSERT_TRUE(add(points(2), c.given));
        EXPECT_EQ(lines_.lines.back().color, c.kept);
    }
    // The last case gave no colour, so the newest line shows that a missing colour is written as
    // null.
    const auto px = store::local_lines_px(*settings_, lines_);
    EXPECT_TRUE(base::to_compact_json(store::to_json(px.back()))
                    .starts_with(R"({"id":")" + px.back().id + R"(","color":null,"points":[{"px":)"));
}

TEST_F(LocalLines, NonFiniteCoordinatesAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1e308 is finite yet refused too, so checking the input for infinity and NaN alone would not
    // be enough. One bad point between two good ones refuses the whole line.
    for (MaproomPointPx bad : {MaproomPointPx{inf, 1}, MaproomPointPx{1, std::nan("")},
                               MaproomPointPx{1e308, 1}, MaproomPointPx{1, -1e308}}) {
        auto status = add({{1, 1}, bad, {2, 2}});
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), "invalid-point");
    }
    // Only the kept 180 points are converted.
    auto many = points(181);
    many.back() = {inf, inf};
    EXPECT_TRUE(add(many));
    // The four refusals above stored and announced nothing, which leaves one line and one event.
    EXPECT_EQ(lines_.lines.size(), 1u);
    EXPECT_EQ(changed_events(), 1u);
}

TEST_F(LocalLines, TwoHundredLineCap) {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(add(points(2)));
    const std::string oldest = lines_.lines.front().id;
    const std::string second = lines_.lines[1].id;
    // Three points mark this line among the two-point ones, so the file's last entry can be
    // recognised as the newest.
    ASSERT_TRUE(add(points(3)));
    EXPECT_EQ(lines_.lines.size(), 200u);
    EXPECT_EQ(lines_.lines.front().id, second);
    const Json file = stored();
    ASSERT_EQ(file["lines"].size(), 200u);
    EXPECT_EQ(file["lines"].back()["points"].size(), 3u);
    EXPECT_NE(file["lines"].front()["id"], oldest);
}

TEST_F(LocalLines, FileOfTwoHundredFiftyLinesLosesTheOldestFiftyOne) {
    Json file = {{"version", 7}, {"lines", Json::array()}};
    for (int i = 0; i < 250; ++i) {
        file["lines"].push_back({{"id", "l" + std::to_string(i)}, {"points", {{1, 2}}}});
    }
    write_text(store::local_lines_path(), file.dump());
    // Reading does not apply the cap, so all 250 are listed. The add then makes 251 and drops the
    // oldest 51, l0 to l50, which leaves l51 in front.
    EXPECT_EQ(store::local_lines_px(*settings_, lines_).size(), 250u);
    ASSERT_TRUE(add(points(2)));
    ASSERT_EQ(lines_.lines.size(), 200u);
    EXPECT_EQ(lines_.lines.front().id, "l51");
}

TEST_F(LocalLines, LoaderForms) {
    // A refused entry does not stop the ones after it. Refused here are points given as objects,
    // an array entry with two elements instead of three, a point with three numbers, a repeated
    // key and a colour that is not a string. An unknown key is ignored, and a single point is
    // enough, unlike when adding.
    write_text(store::local_lines_path(), R"({"lines":[
        {"id":"one","points":[[1,2]]},
        {"id":"obj","points":[{"px":1,"py":2},{"px":3,"py":4}]},
        ["arr","#ABCDEF",[[1,2],[3,4]]],
        ["short",[[1,2]]],
        {"id":"three","points":[[1,2,3]]},
        {"id":"dup","id":"dup2","points":[[1,2]]},
        {"id":"col","color":7,"points":[[1,2]]},
        {"id":"extra","points":[[1,2],[3,4]],"other":true}
    ]})");
    const auto px = store::local_lines_px(*settings_, lines_);
    std::vector<std::string> ids;
    for (const auto& l : px) ids.push_back(l.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"one", "arr", "extra"}));
    EXPECT_EQ(px[1].color, "#ABCDEF");  // kept as read
}

TEST_F(LocalLines, DocumentShapesAndFreshProfile) {
    EXPECT_TRUE(store::local_lines_px(*settings_, lines_).empty());
    EXPECT_FALSE(std::filesystem::exists(store::local_lines_path()));
    store::LocalLineStore other;
    write_text(store::local_lines_path(), R"({"version":1})");
    EXPECT_TRUE(store::local_lines_px(*settings_, other).empty());
    // Clearing a list that is already empty still writes the file and sends the event.
    store::local_lines_clear(events_, other);
    EXPECT_EQ(read_text(store::local_lines_path()), "{\n  \"lines\": [],\n  \"version\": 1\n}");
    EXPECT_EQ(changed_events(), 1u);
}

TEST_F(LocalLines, UnreadableFileIsMovedAsideBeforeTheFirstSave) {
    // The text breaks off inside an array and does not parse. The add still succeeds: the old file
    // is renamed, one warning is logged and the new file holds just the added line.
    write_text(store::local_lines_path(), "{\"lines\": [[");
    store_test::LogCapture log;
    ASSERT_TRUE(add(points(2)));
    EXPECT_EQ(entries_starting(roaming(), "local_lines.json.corrupt-").size(), 1u);
    EXPECT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(stored()["lines"].size(), 1u);
}

TEST_F(LocalLines, RoundTripAcrossABasemapSwitch) {
    select("kestrow");
    const auto& kestrow = overlay_core::calibration_for_source(overlay_core::MapSource::Kestrow);
    const auto& vornmaps = overlay_core::calibration_for_source(overlay_core::MapSource::VornmapsLight);
    // The second point is the far corner of the kestrow frame, and the first lies a tenth of the
    // way to it.
    ASSERT_TRUE(add({{780, 781.7}, {7800, 7817}}));
    auto px = store::local_lines_px(*settings_, lines_);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_NEAR(px[0].points[0].px, 780, 1e-6);
    EXPECT_NEAR(px[0].points[1].py, 7817, 1e-6);

    select("vornmaps_light");
    px = store::local_lines_px(*settings_, lines_);
    // Same world place: the kestrow frame's bottom-right corner in imagery pixels.
    const auto expected = overlay_core::game_to_px(vornmaps, kestrow.max_X * 1000, kestrow.max_Y * 1000);
    EXPECT_NEAR(px[0].points[1].px, expected.px, 1e-6);
    EXPECT_NEAR(px[0].points[1].py, expected.py, 1e-6);
    // Stored in world centimetres, independent of the basemap.
    const Json file = stored();
    EXPECT_NEAR(file["lines"][0]["points"][1][0].get<double>(), kestrow.max_X * 1000, 1e-6);
    EXPECT_NEAR(file["lines"][0]["points"][1][1].get<double>(), kestrow.max_Y * 1000, 1e-6);
}

// A point is an object with px and py, where an extra key such as z is allowed, or an array of
// exactly two numbers. Output uses the object form and keeps a decimal on whole values, so 1
// becomes 1.0.
TEST(MaproomPoint, AcceptedForms) {
    EXPECT_TRUE(store::maproom_point_from_json(Json::parse(R"({"px":1,"py":2.5,"z":0})")));
    EXPECT_TRUE(store::maproom_point_from_json(Json::parse(R"([1,-2])")));
    EXPECT_FALSE(store::maproom_point_from_json(Json::parse(R"({"px":1})")));
    EXPECT_FALSE(store::maproom_point_from_json(Json::parse(R"([1,2,3])")));
    EXPECT_FALSE(store::maproom_point_from_json(Json::parse(R"(["1",2])")));
    EXPECT_EQ(base::to_compact_json(store::to_json({1, 2.5})), R"({"px":1.0,"py":2.5})");
}

}  // namespace
