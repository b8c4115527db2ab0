// The service's map layer: reading its answer (object and array forms, null per kind, the
// decoder's texts), the pixel conversion at the edges of the normalised range, the view as the
// page gets it byte for byte, and the command's body against the fake on a manual clock (the
// reasons, the 15 s cache, a basemap switch and a change of user).
#include "vornpilot/overlay_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tracking_fake.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;
using thevorn_fakes::TrackingFake;
using thevorn_fakes::TrackingFault;

// 1 pixel per 100 game centimetres on both axes, origin at (0, 0).
overlay_core::MapCalibration plain_map(std::uint32_t size = 1000) {
    // The bounds count in units of 1000 game centimetres. At the default size, 5000 cm is 5 of the
    // 100 units and lands on pixel 50. A size of 2000 doubles every pixel value, which the basemap
    // test relies on.
    overlay_core::MapCalibration map;
    map.min_X = 0;
    map.max_X = 100;
    map.min_Y = 0;
    map.max_Y = 100;
    map.image_width_px = size;
    map.image_height_px = size;
    return map;
}

// Normalised (0..1) spans game centimetres 0..100000 on both axes.
OverlayCalibration unit_calibration() { return {{0, 0, 0, 0}, {1, 1, 100000, 100000}}; }

// The texts passed in are well-formed JSON, so an error comes from the decoder and not from the
// parser.
base::Result<OverlayMap> read(std::string_view text) { return read_overlay_map(base::Json::parse(text)); }

TEST(OverlayMapReading, FormsNullsAndDecoderTexts) {
    struct Case {
        const char* body;
        const char* error;  // empty: decodes
    };
    // Null is accepted for the two flags and the calibration but not for the lists, which may only
    // be left out. The array form takes its five elements by position and refuses a sixth. A wrong
    // type deep inside a POI or a category fails the whole answer; that one entry is not skipped.
    const Case cases[] = {
        {R"({})", ""},
        {R"({"liveMapEnabled":null,"allowed":null,"calibration":null})", ""},
        {R"([true,false,null,[],[]])", ""},
        {R"([true,false,null,[],[],1])", "invalid length 6, expected struct OverlayMap with 5 elements"},
        {R"("map")", "expected struct OverlayMap"},
        {R"({"pois":null})", "invalid type: null, expected a sequence"},
        {R"({"categories":null})", "invalid type: null, expected a sequence"},
        {R"({"pois":[{"categoryId":7}]})", "invalid type: integer `7`, expected a string"},
        {R"({"pois":[{"size":"big"}]})", "expected f64"},
        {R"({"pois":[{"points":[[1,2,3]]}]})", "invalid length 3, expected struct OverlayPoint with 2 elements"},
        {R"({"pois":[{"points":[{"x":null}]}]})", "invalid type: null, expected f64"},
        {R"({"pois":[5]})", "expected struct OverlayPoi"},
        {R"({"categories":[true]})", "expected struct OverlayCategory"},
        {R"({"calibration":{"a":null}})", "expected struct OverlayCalPoint"},
        {R"({"calibration":7})", "expected struct OverlayCalibration"},
        {R"({"liveMapEnabled":"yes"})", "expected a boolean"},
    };
    for (const auto& c : cases) {
        const auto map = read(c.body);
        if (*c.error == '\0') {
            EXPECT_TRUE(map) << c.body << ": " << (map ? "" : map.error());
        } else {
            ASSERT_FALSE(map) << c.body;
            // Searches for the text instead of comparing the whole message, which may say more
            // around it.
            EXPECT_NE(map.error().find(c.error), std::string::npos) << c.body << ": " << map.error();
        }
    }
    // Pairs, a one-element point, objects, the last of a doubled key.
    const auto map = read(R"({"pois":[{"points":[[1,2],[3],{"y":4}],"id":"a","id":"b"}],"allowed":false,"allowed":true})");
    ASSERT_TRUE(map) << map.error();
    // A missing coordinate counts as 0, whether the point is a short array or an object, although
    // an explicit null was refused above.
    EXPECT_EQ(map->pois[0].points, (std::vector<OverlayPoint>{{1, 2}, {3, 0}, {0, 4}}));
    EXPECT_EQ(map->pois[0].id, "b");
    EXPECT_EQ(map->allowed, true);
    // A calibration point left out is all zeros; one given as an array takes its order.
    const auto calibrated = read(R"({"calibration":{"b":[1,0.5,10,20]}})");
    ASSERT_TRUE(calibrated);
    // The array order is u, v, worldX, worldY. Point a was not given and is filled with zeros, so
    // a calibration with one point still decodes.
    EXPECT_EQ(calibrated->calibration, (OverlayCalibration{{0, 0, 0, 0}, {1, 0.5, 10, 20}}));
}

TEST(OverlayMapPixels, NormalisedRangeEpsilonAndUnclamped) {
    const auto map = plain_map();
    const std::optional<OverlayCalibration> cal = unit_calibration();
    struct Case {
        OverlayPoint point;
        std::optional<OverlayCalibration> service;
        std::optional<std::array<double, 2>> px;  // none: dropped
    };
    const double eps = std::numeric_limits<double>::epsilon();
    // A point with both coordinates within -1.5 to 1.5 is normalised and needs the service's
    // calibration: 0.5 becomes 50000 cm and then pixel 500. If one coordinate lies outside, the
    // whole point is already in centimetres and the calibration is not consulted, so 5000 works
    // even with an all-zero one. A normalised point is dropped when there is no calibration or
    // when either axis spans less than epsilon; a span of exactly epsilon still counts.
    const Case cases[] = {
        {{0, 0}, cal, std::array<double, 2>{0, 0}},
        {{0, 0}, std::nullopt, std::nullopt},
        {{0.5, 0.25}, cal, std::array<double, 2>{500, 250}},
        {{1.5, -1.5}, cal, std::array<double, 2>{1500, -1500}},  // normalised, both edges inclusive
        {{1.5000001, 0}, std::nullopt, std::array<double, 2>{1.5000001 / 100, 0}},  // centimetres
        {{-90000, 250000}, std::nullopt, std::array<double, 2>{-900, 2500}},        // off the image, kept
        {{0.5, 0.5}, OverlayCalibration{}, std::nullopt},                            // all zeros
        {{0.5, 0.5}, OverlayCalibration{{0, 0, 0, 0}, {eps / 2, 1, 1, 1}}, std::nullopt},
        {{0.5, 0.5}, OverlayCalibration{{0, 0, 0, 0}, {1, eps / 2, 1, 1}}, std::nullopt},
        {{0.5, 0.5}, OverlayCalibration{{0, 0, 0, 0}, {eps, eps, 0, 0}}, std::array<double, 2>{0, 0}},
        {{5000, 5000}, OverlayCalibration{}, std::array<double, 2>{50, 50}},
    };
    for (const auto& c : cases) {
        const std::vector<OverlayPoint> points{c.point};
        // One point per call, so a dropped point shows as an empty result.
        const auto px = overlay_points_to_px(points, c.service, map);
        if (!c.px) {
            EXPECT_TRUE(px.empty()) << c.point.x << "," << c.point.y;
            continue;
        }
        ASSERT_EQ(px.size(), 1u) << c.point.x << "," << c.point.y;
        EXPECT_NEAR(px[0][0], (*c.px)[0], 1e-9) << c.point.x;
        EXPECT_NEAR(px[0][1], (*c.px)[1], 1e-9) << c.point.y;
    }
}

TEST(OverlayMapView, ReasonsDroppedPoisAndBytes) {
    const auto map = plain_map();
    struct Case {
        const char* body;
        const char* reason;
    };
    // The reasons have an order: the first row is both switched off and not allowed, and
    // "disabled" wins. Categories alone do not make a map. In the fourth row the only point is
    // normalised without a calibration, so it is dropped and nothing is left to draw.
    const Case cases[] = {
        {R"({"liveMapEnabled":false,"allowed":false,"pois":[{"points":[[5000,5000]]}]})", "disabled"},
        {R"({"allowed":false,"pois":[{"points":[[5000,5000]]}]})", "discord"},
        {R"({"categories":[{"id":"c"}]})", "empty"},
        {R"({"pois":[{"points":[[0.5,0.5]]}],"categories":[{"id":"c"}]})", "empty"},  // no calibration
        {R"({"pois":[{"points":[]}]})", "empty"},
    };
    for (const auto& c : cases) {
        const auto view = overlay_map_view(*read(c.body), map);
        EXPECT_FALSE(view.available) << c.body;
        EXPECT_EQ(view.reason, c.reason) << c.body;
        // An unavailable view is written with empty lists, even for the rows whose answer had
        // categories or POIs.
        EXPECT_EQ(base::to_compact_json(write_overlay_map_view(view)),
                  std::string(R"({"available":false,"reason":")") + c.reason + R"(","categories":[],"pois":[]})");
    }
    // A POI without an id is kept with an empty one, but a category without an id is left out. The
    // three points of "r" cover the forms together: [0.5,0.5] is normalised and gives 500, 500;
    // the object is in centimetres and gives 200, 300; [0.1] gets y 0 and gives 100, 0. The POI
    // named "gone" has a usable point and stays.
    const auto view = overlay_map_view(*read(R"({
        "calibration":{"a":{"u":0,"v":0,"worldX":0,"worldY":0},"b":{"u":1,"v":1,"worldX":100000,"worldY":100000}},
        "pois":[{"points":[[0.5,0.5]]},
                {"id":"r","name":"Ruta","categoryId":"routes","color":"#4fc3f7","shape":"line","size":3,
                 "points":[[0.5,0.5],{"x":20000,"y":30000},[0.1]]},
                {"id":"gone","points":[[0.2,0.2]]}],
        "categories":[{"name":"no id"},{"id":"routes"},{"id":"n","name":"Nidos","color":"#fa3"}]})"),
                                       map);
    ASSERT_TRUE(view.available);
    // Compared as text because the page gets exactly these bytes: the key order, whole pixels
    // written as 500.0, and null for what was not given. The size of a POI is not passed on.
    EXPECT_EQ(base::to_compact_json(write_overlay_map_view(view)),
              R"({"available":true,"reason":null,"categories":[{"id":"routes","name":"","color":null},)"
              R"({"id":"n","name":"Nidos","color":"#fa3"}],"pois":[{"id":"","name":null,"categoryId":null,"color":null,)"
              R"("shape":null,"pointsPx":[[500.0,500.0]]},{"id":"r","name":"Ruta","categoryId":"routes","color":"#4fc3f7",)"
              R"("shape":"line","pointsPx":[[500.0,500.0],[200.0,300.0],[100.0,0.0]]},{"id":"gone","name":null,)"
              R"("categoryId":null,"color":null,"shape":null,"pointsPx":[[200.0,200.0]]}]})");
    // Pixels that are not finite are written as null.
    OverlayMapView odd;
    // Built by hand, since JSON has no way to write NaN or infinity and so reading could not
    // produce them.
    odd.available = true;
    odd.pois.push_back({"x", {}, {}, {}, {}, {{std::nan(""), INFINITY}}});
    EXPECT_NE(base::to_compact_json(write_overlay_map_view(odd)).find(R"("pointsPx":[[null,null]])"), std::string::npos);
}

// Each build() makes new sources but shares cache_, so consecutive calls in a test behave like
// repeated commands in one running program. Token, basemap and clock are changed between calls
// through the members.
class OverlayMapCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.start());
        // Known to the fake as well, so a change of user gives a good answer and not
        // "unauthorized".
        fake_.add_token("second-user-token");
    }
    void TearDown() override { fake_.stop(); }

    base::Result<OverlayMapView> build() {
        OverlayMapSources sources;
        sources.token = [this] { return token_; };
        sources.client = tracking_http_client;
        sources.origin = fake_.origin();
        // Looks at selected_ on every call, so a test switches the basemap by moving the pointer.
        // The return type is spelled out because a deduced one would return a copy instead of a
        // reference.
        sources.calibration = [this]() -> const overlay_core::MapCalibration& { return *selected_; };
        sources.cache = &cache_;
        return build_overlay_map(sources);
    }
    std::size_t fetches() const { return fake_.request_count("/api/overlay/map"); }

    TrackingFake fake_;
    base::ManualClock clock_;
    // Holds on to the clock above it, which therefore has to be declared first: members are built
    // in the order of declaration.
    OverlayMapCache cache_{clock_};
    std::optional<std::string> token_ = thevorn_fakes::kTrackingToken;
    overlay_core::MapCalibration small_ = plain_map(1000);
    overlay_core::MapCalibration large_ = plain_map(2000);
    const overlay_core::MapCalibration* selected_ = &small_;
};

TEST_F(OverlayMapCommandTest, CacheLivesFifteenSecondsPerTokenAndBasemapAppliesEachCall) {
    auto first = build();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->available);
    EXPECT_EQ(fetches(), 1u);
    const double px_small = first->pois[0].pointsPx[0][0];

    // Just under the 15 s limit, so the next call is still answered from the cache.
    clock_.advance(14900ms);
    selected_ = &large_;  // the basemap switched between two cached calls
    auto cached = build();
    ASSERT_TRUE(cached);
    EXPECT_EQ(fetches(), 1u);
    // The cache keeps the service's answer and not the finished pixels. The same answer on an
    // image twice as wide gives twice the pixel, without a new request.
    EXPECT_DOUBLE_EQ(cached->pois[0].pointsPx[0][0], 2 * px_small);

    token_ = "second-user-token";  // another user within the 15 s
    // The first user's answer is only 14.9 s old and would still serve, but it belongs to another
    // token and is not used.
    ASSERT_TRUE(build());
    EXPECT_EQ(fetches(), 2u);

    // Exactly 15 s after the second user's fetch: at the limit itself the answer has already
    // expired.
    clock_.advance(15000ms);
    ASSERT_TRUE(build());
    EXPECT_EQ(fetches(), 3u);

    // No token: "not-logged-in" even with a fresh cache, and nothing sent.
    token_.reset();
    auto signed_out = build();
    // Being signed out is a normal view with a reason, not an error, so the result has to hold a
    // value.
    ASSERT_TRUE(signed_out);
    EXPECT_EQ(signed_out->reason, "not-logged-in");
    EXPECT_EQ(fetches(), 3u);
}

TEST_F(OverlayMapCommandTest, FailuresAndTheirTexts) {
    struct Case {
        TrackingFault fault;
        std::optional<std::string> body;
        const char* reason;  // answered
        const char* error;   // rejected
    };
    // Only a 404 among the HTTP failures is answered as an empty map; the others are rejected. A
    // refused token gives the bare word, while a server error and an unreadable body give a text
    // that starts with the path. The last two rows are good answers that say there is no map to
    // show.
    const Case cases[] = {
        {TrackingFault::NotFound, std::nullopt, "empty", ""},
        {TrackingFault::Unauthorized, std::nullopt, "", "unauthorized"},
        {TrackingFault::ServerError, std::nullopt, "", "/api/overlay/map -> HTTP 500 Internal Server Error"},
        {TrackingFault::None, R"({"pois":null})", "", "/api/overlay/map: invalid type: null, expected a sequence"},
        {TrackingFault::None, R"({"liveMapEnabled":false})", "disabled", ""},
        {TrackingFault::None, R"({"allowed":false})", "discord", ""},
    };
    for (const auto& c : cases) {
        fake_.set_fault("/api/overlay/map", c.fault);
        fake_.set_overlay_map_body(c.body);
        // Longer than the cache lives, so each row makes its own request and cannot be served an
        // answer kept from the row before.
        clock_.advance(20s);
        const auto view = build();
        if (*c.error != '\0') {
            ASSERT_FALSE(view) << c.error;
            EXPECT_EQ(view.error(), c.error);
        } else {
            ASSERT_TRUE(view) << view.error();
            EXPECT_EQ(view->reason, c.reason);
        }
    }
    // A failure leaves the last good answer in place: within 15 s it still serves.
    fake_.clear_faults();
    fake_.set_overlay_map_body(std::nullopt);
    // Lets the earlier answers expire, so the next build() fetches a good map and stores it with a
    // fresh age.
    clock_.advance(20s);
    ASSERT_TRUE(build());
    const auto before = fetches();
    fake_.set_fault("/api/overlay/map", TrackingFault::ServerError);
    auto again = build();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->available);
    // The count has not moved: the stored answer was used before any request was made, so the
    // server error was never met.
    EXPECT_EQ(fetches(), before);
}

}  // namespace
