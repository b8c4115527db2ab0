/*
 * Checks which stored waypoints are accepted, how they are saved and answered, how map pixels
 * become world points, and the form of ids and creation times. The storage tests put raw text at
 * the waypoints path inside a temporary profile and load it through the store, some saving and
 * loading again. A bad element is dropped by itself, while a document of the wrong shape gives an
 * empty list. The zone tests change TZ for the whole process, so each change needs a tzset and the
 * fixture puts the old value back.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "base/time.hpp"
#include "overlay_core/calibration.hpp"
#include "store/waypoints.hpp"
#include "store_test_support.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;
using base::Json;
using store_test::read_text;
using store_test::write_text;

class Waypoints : public store_test::TempProfile {
protected:
    // Each call replaces the whole file, so several loads in one test do not affect each other.
    std::vector<store::Waypoint> load_from(const std::string& text) {
        write_text(store::waypoints_path(), text);
        return store::load_waypoints();
    }
};

TEST_F(Waypoints, ElementsAcceptedOrRefused) {
    struct Case {
        const char* element;
        bool accepted;
    };
    // An object needs id, x and y. The other fields may be absent, but a null name or z is
    // refused, while created may be null. Numbers given as text and repeated keys are refused too;
    // unknown keys are ignored. The array form goes by position: four and seven values are
    // accepted, three and eight are not.
    const Case cases[] = {
        {R"({"id":"a","x":1,"y":2})", true},
        {R"({"id":"a","name":"n","x":1.5,"y":-2,"z":3,"color":"#fff","created":null,"extra":[1]})", true},
        {R"({"id":"a","x":"100","y":2})", false},
        {R"({"id":null,"x":1,"y":2})", false},
        {R"({"id":"a","name":null,"x":1,"y":2})", false},
        {R"({"id":"a","x":1})", false},
        {R"({"id":"a","x":1,"y":2,"z":null})", false},
        {R"({"id":"a","x":1,"y":2,"color":5})", false},
        {R"({"id":"a","x":1,"y":2,"x":3})", false},
        {R"(["a","n",100,200])", true},
        {R"(["a","n",100,200,5,null,"2025-01-01T00:00:00+00:00"])", true},
        {R"(["a","n",100])", false},
        {R"(["a","n",100,200,5,null,null,8])", false},
        {R"(["a",null,100,200])", false},
        {R"("a")", false},
        {R"(null)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // The element is the only one in its document, so the list size tells directly whether it
        // was accepted.
        const auto list = load_from(std::string(R"({"version":1,"waypoints":[)") + c.element + "]}");
        EXPECT_EQ(list.size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(Waypoints, MinimalObjectLoadsWithDefaultsAndSavesAllKeys) {
    auto list = load_from(R"({"waypoints":[{"id":"wp_1","x":1,"y":2}]})");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[0].z, 0.0);
    EXPECT_FALSE(list[0].color);
    EXPECT_FALSE(list[0].created);
    ASSERT_TRUE(store::save_waypoints(list));
    // Pins the saved file byte for byte: sorted keys, two-space indent, absent values written as
    // null, whole numbers as 1.0 and no line end after the last brace.
    EXPECT_EQ(read_text(store::waypoints_path()),
              "{\n"
              "  \"version\": 1,\n"
              "  \"waypoints\": [\n"
              "    {\n"
              "      \"color\": null,\n"
              "      \"created\": null,\n"
              "      \"id\": \"wp_1\",\n"
              "      \"name\": \"\",\n"
              "      \"x\": 1.0,\n"
              "      \"y\": 2.0,\n"
              "      \"z\": 0.0\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST_F(Waypoints, DocumentShapes) {
    // "waypoints" must be an array inside an object; a lone object there or a bare array at the
    // top gives nothing. A different version number does not stop the load.
    EXPECT_TRUE(load_from(R"({"waypoints":{"id":"a","x":1,"y":2}})").empty());
    EXPECT_TRUE(load_from(R"([{"id":"a","x":1,"y":2}])").empty());
    EXPECT_EQ(load_from(R"({"version":2,"waypoints":[{"id":"a","x":1,"y":2}]})").size(), 1u);
    const auto list = load_from(
        R"({"waypoints":[{"id":"a","x":1,"y":2},{"id":"b","x":"100","y":2},{"id":"c","x":1,"y":2},{"id":"a","x":5,"y":6}]})");
    // Only "b" is dropped, for its text x. Both entries with id "a" stay, in file order, so ids
    // are not made unique on load.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "a");
    EXPECT_EQ(list[1].id, "c");
    EXPECT_EQ(list[2].id, "a");
    EXPECT_EQ(list[2].x, 5.0);
    // Nothing stored: empty list, no file created.
    std::filesystem::remove(store::waypoints_path());
    EXPECT_TRUE(store::load_waypoints().empty());
    EXPECT_FALSE(std::filesystem::exists(store::waypoints_path()));
}

TEST_F(Waypoints, UnreadableFileIsMovedAsideWithAWarning) {
    store_test::LogCapture log;
    // The text breaks off inside the array, so the document as a whole cannot be parsed.
    EXPECT_TRUE(load_from("{\"waypoints\": [").empty());
    // The file is moved, not copied, so the original name is free again.
    EXPECT_FALSE(std::filesystem::exists(store::waypoints_path()));
    EXPECT_EQ(entries_starting(roaming(), "waypoints.json.corrupt-").size(), 1u);
    EXPECT_EQ(log.warnings().size(), 1u);
    // A leftover temporary file is neither read nor in the way of the next save.
    write_text(roaming() / "waypoints.json.tmp", "garbage");
    // Nothing lies under the real name now, so a list read from the leftover would show here.
    EXPECT_TRUE(store::load_waypoints().empty());
    ASSERT_TRUE(store::save_waypoints(std::vector{store::Waypoint::create("x", 1, 2, 3)}));
    EXPECT_EQ(store::load_waypoints().size(), 1u);
}

TEST_F(Waypoints, NamesRoundTripUnchanged) {
    // Covers an empty name, characters outside ASCII and a name of 5000 bytes, none of which may
    // be trimmed, escaped for good or cut.
    std::vector<store::Waypoint> list = {
        store::Waypoint::create("", 1, 2, 3),
        store::Waypoint::create("Río seco — ñandú 🦖", -1.25, 2e9, 0),
        store::Waypoint::create(std::string(5000, 'n'), 0, 0, 0, "#abcdef"),
    };
    ASSERT_TRUE(store::save_waypoints(list));
    const auto loaded = store::load_waypoints();
    // The loop below indexes both lists, so the sizes must agree first.
    ASSERT_EQ(loaded.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(loaded[i].id, list[i].id);
        EXPECT_EQ(loaded[i].name, list[i].name);
        // Compared without a tolerance: saving must write enough digits to give back the same
        // double.
        EXPECT_EQ(loaded[i].x, list[i].x);
        EXPECT_EQ(loaded[i].y, list[i].y);
        EXPECT_EQ(loaded[i].color, list[i].color);
        EXPECT_EQ(loaded[i].created, list[i].created);
    }
}

TEST(WaypointForms, AnswerFormKeepsFieldOrder) {
    store::Waypoint w{"wp_1", "n", 1, 2.5, 0, std::nullopt, "2025-03-14T09:26:53+01:00"};
    // Unlike the saved file, whose keys are sorted, this form lists them in a fixed order starting
    // with the id.
    EXPECT_EQ(base::to_compact_json(store::to_json(w)),
              R"({"id":"wp_1","name":"n","x":1.0,"y":2.5,"z":0.0,"color":null,"created":"2025-03-14T09:26:53+01:00"})");
    // JSON has no notation for NaN, so the value comes out as null and the text stays parseable.
    w.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(base::to_compact_json(store::to_json(w)).find(R"("x":null)"), std::string::npos);

    // px/py on the community render: the world origin of its frame is pixel (0, 0).
    const auto& cal = overlay_core::calibration_for_source(overlay_core::MapSource::Kestrow);
    // The calibration's minimum times 1000 is in world units, so this point lies exactly on the
    // corner of the frame.
    store::Waypoint corner{"wp_2", "c", cal.min_X * 1000, cal.min_Y * 1000, 0, "#aabbcc", std::nullopt};
    const auto px = store::to_json(corner, cal);
    // Collected by iterating, because the order is under test: px and py must follow the ordinary
    // fields.
    std::vector<std::string> keys;
    for (auto it = px.begin(); it != px.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "x", "y", "z", "color", "created", "px", "py"}));
    EXPECT_DOUBLE_EQ(px["px"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(px["py"].get<double>(), 0.0);
}

TEST(WaypointForms, AtPixelRefusesNonFiniteResults) {
    const auto source = overlay_core::MapSource::VornmapsDark;
    auto ok = store::waypoint_at_pixel("here", 0, 0, source);
    ASSERT_TRUE(ok);
    const auto& cal = overlay_core::calibration_for_source(source);
    // The inverse of the corner check above: pixel (0, 0) gives back the minimum times 1000.
    EXPECT_DOUBLE_EQ(ok->x, cal.min_X * 1000);
    EXPECT_DOUBLE_EQ(ok->y, cal.min_Y * 1000);
    EXPECT_EQ(ok->z, 0.0);
    // Pixels outside the image are allowed; only a result that is not finite is refused.
    EXPECT_TRUE(store::waypoint_at_pixel("neg", -50, -50, source));
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity and NaN are bad from the start, but 1e308 is a finite double that overflows on the
    // way to world units. Checking only the input would let it through.
    for (auto [px, py] : {std::pair{inf, 0.0}, std::pair{0.0, std::nan("")},
                          std::pair{1e308, 0.0}, std::pair{0.0, -1e308}}) {
        auto refused = store::waypoint_at_pixel("x", px, py, source);
        ASSERT_FALSE(refused) << px << "," << py;
        EXPECT_EQ(refused.error(), "invalid-point");
    }
}

// Restores TZ after a test that changes it.
class TimeZones : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies the text, since a later setenv may invalidate the pointer.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // Runs after a failed assertion as well, so a changed zone does not carry over to later tests.
    void TearDown() override {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // nullopt means TZ was not set, and TearDown then removes it.
    std::optional<std::string> saved_;
};

TEST_F(TimeZones, IdsAndCreationTimesUnderSeveralZones) {
    auto id_form = base::Regex::compile("wp_[0-9a-f]{8}");
    // The offset must be numeric, so even UTC has to be written as +00:00 and not as Z.
    auto time_form = base::Regex::compile("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}");
    ASSERT_TRUE(id_form && time_form);
    struct Zone {
        const char* tz;
        const char* offset;  // in March, outside any summer time
    };
    const Zone zones[] = {{"UTC", "+00:00"}, {"America/New_York", "-05:00"}, {"Asia/Kolkata", "+05:30"}};
    // 2025-03-01T12:00:00Z
    const base::WallTime instant = std::chrono::system_clock::from_time_t(1740830400);
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        ::setenv("TZ", z.tz, 1);
        ::tzset();
        const std::string stamp = base::local_timestamp(instant);
        EXPECT_TRUE(stamp.ends_with(z.offset)) << stamp;
        // Stamped at the time of the run, so only its form can be checked, not its value; the
        // offset may also differ from the March one.
        const auto w = store::Waypoint::create("n", 1, 2, 3);
        EXPECT_TRUE(id_form->full_match(w.id)) << w.id;
        ASSERT_TRUE(w.created);
        EXPECT_TRUE(time_form->full_match(*w.created)) << *w.created;
        // Nineteen characters of date and time plus six of offset, without fractions of a second.
        EXPECT_EQ(w.created->size(), 25u);
    }
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    // Noon UTC plus 5:30 is 17:30 here; New York below is five hours behind, which gives 07:00.
    EXPECT_EQ(base::local_timestamp(instant), "2025-03-01T17:30:00+05:30");
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    EXPECT_EQ(base::local_timestamp(instant), "2025-03-01T07:00:00-05:00");
}

}  // namespace
