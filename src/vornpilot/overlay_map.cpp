/*
 * Turns the service's map answer into points of interest in pixels of the current basemap.
 * build_overlay_map leads the way: it takes the token, then a fresh map from the cache or a newly
 * fetched one, and overlay_map_view converts that with the calibration of the moment. The cache
 * therefore holds the map as the service gave it, never pixels. A missing login or a map with
 * nothing to show is a view with a reason, while a failing client or request is an error, except
 * for a not-found answer.
 */
#include "vornpilot/overlay_map.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "vornpilot/record_fields.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

using records::Fields;
using records::read_list;
using records::read_number;
using records::read_optional;
using records::read_text;
using records::read_flag;

// Ties a position in the service's normalized units (u, v) to world coordinates. Two such points
// let overlay_points_to_px convert any normalized point.
base::Status read_cal_point(const base::Json& value, OverlayCalPoint& out) {
    static constexpr std::array<std::string_view, 4> kKeys{"u", "v", "worldX", "worldY"};
    auto fields = Fields::open(value, "OverlayCalPoint", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY_READ(read_number(fields->get("u"), out.u));
    THEVORN_TRY_READ(read_number(fields->get("v"), out.v));
    THEVORN_TRY_READ(read_number(fields->get("worldX"), out.worldX));
    THEVORN_TRY_READ(read_number(fields->get("worldY"), out.worldY));
    return base::ok();
}

// Takes a pointer because it is handed to read_optional, while the readers handed to read_list
// take a reference. The pointer is used unchecked and must not be null.
base::Status read_calibration(const base::Json* value, OverlayCalibration& out) {
    static constexpr std::array<std::string_view, 2> kKeys{"a", "b"};
    auto fields = Fields::open(*value, "OverlayCalibration", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    // A missing side is no error: it keeps the defaults of OverlayCalPoint, and
    // overlay_points_to_px later decides whether the pair can be used.
    if (const auto* a = fields->get("a")) THEVORN_TRY_READ(read_cal_point(*a, out.a));
    if (const auto* b = fields->get("b")) THEVORN_TRY_READ(read_cal_point(*b, out.b));
    return base::ok();
}

base::Status read_point(const base::Json& value, OverlayPoint& out) {
    static constexpr std::array<std::string_view, 2> kKeys{"x", "y"};
    auto fields = Fields::open(value, "OverlayPoint", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY_READ(read_number(fields->get("x"), out.x));
    THEVORN_TRY_READ(read_number(fields->get("y"), out.y));
    return base::ok();
}

// The plain fields are read as optional; a missing id gets its replacement only in
// overlay_poi_to_view.
base::Status read_poi(const base::Json& value, OverlayPoi& out) {
    static constexpr std::array<std::string_view, 7> kKeys{"id", "name", "categoryId", "color", "shape", "size", "points"};
    auto fields = Fields::open(value, "OverlayPoi", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY_READ(read_optional(fields->get("id"), out.id, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("name"), out.name, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("categoryId"), out.categoryId, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("color"), out.color, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("shape"), out.shape, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("size"), out.size, read_number));
    THEVORN_TRY_READ(read_list(fields->get("points"), out.points, read_point));
    return base::ok();
}

base::Status read_category(const base::Json& value, OverlayCategory& out) {
    static constexpr std::array<std::string_view, 3> kKeys{"id", "name", "color"};
    auto fields = Fields::open(value, "OverlayCategory", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    THEVORN_TRY_READ(read_optional(fields->get("id"), out.id, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("name"), out.name, read_text));
    THEVORN_TRY_READ(read_optional(fields->get("color"), out.color, read_text));
    return base::ok();
}

base::OrderedJson text_or_null(const std::optional<std::string>& text) {
    return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

// JSON has no form for NaN or infinity, which the divisions in overlay_points_to_px can produce
// when the basemap's range is zero.
base::OrderedJson number_or_null(double value) {
    return std::isfinite(value) ? base::OrderedJson(value) : base::OrderedJson(nullptr);
}

// Lets the cache tell tokens apart without keeping the token itself.
std::string token_digest(std::string_view token) { return base::hex_lower(base::sha256(token)); }

}  // namespace

base::Result<OverlayMap> read_overlay_map(const base::Json& value) {
    static constexpr std::array<std::string_view, 5> kKeys{"liveMapEnabled", "allowed", "calibration", "pois",
                                                           "categories"};
    auto fields = Fields::open(value, "OverlayMap", kKeys);
    if (!fields) return base::fail(std::move(fields.error()));
    OverlayMap map;
    // The reads end in a Status, while the function returns a Result; the lambda gathers them so
    // that one place below converts the failure. A half-filled map is then dropped.
    auto read = [&]() -> base::Status {
        THEVORN_TRY_READ(read_optional(fields->get("liveMapEnabled"), map.liveMapEnabled, read_flag));
        THEVORN_TRY_READ(read_optional(fields->get("allowed"), map.allowed, read_flag));
        THEVORN_TRY_READ(read_optional(fields->get("calibration"), map.calibration, read_calibration));
        THEVORN_TRY_READ(read_list(fields->get("pois"), map.pois, read_poi));
        THEVORN_TRY_READ(read_list(fields->get("categories"), map.categories, read_category));
        return base::ok();
    };
    if (auto status = read(); !status) return base::fail(std::move(status.error()));
    return map;
}

// A failed request keeps its ApiError unchanged, since build_overlay_map tells NotFound from the
// other kinds. An answer that cannot be read becomes a text error with the path in front.
ApiResult<OverlayMap> fetch_overlay_map(const base::http::Client& client, std::string_view origin,
                                        std::string_view token) {
    auto value = overlay_api_request(client, origin, "GET", "/api/overlay/map", token);
    if (!value) return std::unexpected(std::move(value.error()));
    auto map = read_overlay_map(*value);
    if (!map) return std::unexpected(ApiError::text(fmt::format("/api/overlay/map: {}", map.error())));
    return std::move(*map);
}

// `available` stays at its default here; overlay_map_view sets it to true once there is something
// to show.
OverlayMapView OverlayMapView::unavailable(std::string reason) {
    OverlayMapView view;
    view.reason = std::move(reason);
    return view;
}

base::OrderedJson write_overlay_map_view(const OverlayMapView& view) {
    base::OrderedJson out = base::OrderedJson::object();
    out["available"] = view.available;
    out["reason"] = text_or_null(view.reason);
    // The reference leads into `out`, so this list is filled completely before "pois" is added,
    // which may move the entries already there.
    auto& categories = out["categories"] = base::OrderedJson::array();
    for (const auto& category : view.categories) {
        base::OrderedJson item = base::OrderedJson::object();
        item["id"] = category.id;
        item["name"] = category.name;
        item["color"] = text_or_null(category.color);
        categories.push_back(std::move(item));
    }
    auto& pois = out["pois"] = base::OrderedJson::array();
    for (const auto& poi : view.pois) {
        base::OrderedJson item = base::OrderedJson::object();
        item["id"] = poi.id;
        item["name"] = text_or_null(poi.name);
        item["categoryId"] = text_or_null(poi.categoryId);
        item["color"] = text_or_null(poi.color);
        item["shape"] = text_or_null(poi.shape);
        auto& points = item["pointsPx"] = base::OrderedJson::array();
        // A number that is not finite becomes null instead of being left out, so each point stays
        // a pair.
        for (const auto& [px, py] : poi.pointsPx) points.push_back(base::OrderedJson::array({number_or_null(px), number_or_null(py)}));
        pois.push_back(std::move(item));
    }
    return out;
}

// The result can be shorter than the input, because normalized points are skipped without a usable
// calibration. Positions in the two lists therefore need not match.
std::vector<PixelPair> overlay_points_to_px(std::span<const OverlayPoint> points,
                                            const std::optional<OverlayCalibration>& service,
                                            const overlay_core::MapCalibration& map) {
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    // The two points must differ on both axes, since the conversion divides by b.u - a.u and by
    // b.v - a.v.
    const bool usable = service && std::abs(service->b.u - service->a.u) >= kEpsilon &&
                        std::abs(service->b.v - service->a.v) >= kEpsilon;
    const double width = static_cast<double>(map.image_width_px);
    const double height = static_cast<double>(map.image_height_px);
    std::vector<PixelPair> out;
    out.reserve(points.size());
    for (const auto& point : points) {
        double wx = point.x;
        double wy = point.y;
        // The size of the numbers decides the unit: only when both lie within 1.5 of zero is the
        // point normalized. (0.5, 0.5) is converted first, while (2000, 0.5) is taken as world
        // coordinates.
        if (std::abs(point.x) <= 1.5 && std::abs(point.y) <= 1.5) {
            if (!usable) continue;
            const auto& a = service->a;
            const auto& b = service->b;
            // A straight line through both calibration points. With u 0 at world -400000 and u 1
            // at 400000, x = 0.25 gives 800000 * 0.25 - 400000 = -200000.
            wx = (b.worldX - a.worldX) * ((point.x - a.u) / (b.u - a.u)) + a.worldX;
            wy = (b.worldY - a.worldY) * ((point.y - a.v) / (b.v - a.v)) + a.worldY;
        }
        // The service's first axis is the game's Y (across the image), its second the game's X.
        const double px = (wx / 1000.0 - map.min_Y) / (map.max_Y - map.min_Y) * width;
        const double py = (wy / 1000.0 - map.min_X) / (map.max_X - map.min_X) * height;
        out.push_back({px, py});
    }
    return out;
}

std::optional<OverlayPoiView> overlay_poi_to_view(const OverlayPoi& poi, const std::optional<OverlayCalibration>& service,
                                                  const overlay_core::MapCalibration& map) {
    auto pixels = overlay_points_to_px(poi.points, service, map);
    // A point of interest with no point that can be placed is left out of the view.
    if (pixels.empty()) return std::nullopt;
    OverlayPoiView view;
    view.id = poi.id.value_or("");
    view.name = poi.name;
    view.categoryId = poi.categoryId;
    view.color = poi.color;
    view.shape = poi.shape;
    view.pointsPx = std::move(pixels);
    return view;
}

std::optional<OverlayCategoryView> overlay_category_to_view(const OverlayCategory& category) {
    // Points of interest name their category by id, so a category without one could not be
    // matched. A missing name only becomes empty text.
    if (!category.id) return std::nullopt;
    return OverlayCategoryView{*category.id, category.name.value_or(""), category.color};
}

OverlayMapView overlay_map_view(const OverlayMap& map, const overlay_core::MapCalibration& calibration) {
    // Only an explicit false blocks: an empty optional is not equal to false, so a flag the
    // service leaves out lets the map through. When both flags are false, "disabled" wins.
    if (map.liveMapEnabled == false) return OverlayMapView::unavailable("disabled");
    if (map.allowed == false) return OverlayMapView::unavailable("discord");
    OverlayMapView view;
    for (const auto& poi : map.pois) {
        if (auto item = overlay_poi_to_view(poi, map.calibration, calibration)) view.pois.push_back(std::move(*item));
    }
    // Checked after the conversion, so "empty" also covers a map whose points could not be placed.
    // An available view thus holds at least one point of interest.
    if (view.pois.empty()) return OverlayMapView::unavailable("empty");
    for (const auto& category : map.categories) {
        if (auto item = overlay_category_to_view(category)) view.categories.push_back(std::move(*item));
    }
    view.available = true;
    return view;
}

std::optional<OverlayMap> OverlayMapCache::fresh(std::string_view token) const {
    // Hashing and reading the clock need no shared state, so both happen before the lock is taken.
    const auto digest = token_digest(token);
    const auto now = clock_->mono_now();
    std::lock_guard lock(mutex_);
    // The one entry belongs to the token it was stored with; after a change of login it misses
    // instead of showing the other login's map.
    if (!entry_ || entry_->token_digest != digest) return std::nullopt;
    // An entry exactly kFreshFor old is already stale. The caller gets a copy, which stays valid
    // when put replaces the entry.
    if (now - entry_->at >= kFreshFor) return std::nullopt;
    return entry_->map;
}

void OverlayMapCache::put(std::string_view token, OverlayMap map) {
    // Built before the lock, so only the swap happens under it. The age counts from here, after
    // the fetch, and the previous entry goes whatever its token was.
    Entry entry{clock_->mono_now(), token_digest(token), std::move(map)};
    std::lock_guard lock(mutex_);
    entry_ = std::move(entry);
}

base::Result<OverlayMapView> build_overlay_map(const OverlayMapSources& sources) {
    const auto token = sources.token();
    if (!token) return OverlayMapView::unavailable("not-logged-in");
    // The cache is optional; without one each call fetches. Its lock is not held during the fetch,
    // so two calls at once may both ask the service.
    auto map = sources.cache ? sources.cache->fresh(*token) : std::nullopt;
    if (!map) {
        auto client = sources.client();
        if (!client) return base::fail(std::move(client.error()));
        auto fetched = fetch_overlay_map(*client, sources.origin, *token);
        if (!fetched) {
            // The service having no map is an ordinary result here. Neither this nor an error is
            // cached, so the next call asks again.
            if (fetched.error().kind == ApiError::Kind::NotFound) return OverlayMapView::unavailable("empty");
            return base::fail(fetched.error().display());
        }
        // Has to come before the move below: put receives a copy, and afterwards `fetched` is
        // emptied into `map`.
        if (sources.cache) sources.cache->put(*token, *fetched);
        map = std::move(*fetched);
    }
    // The basemap is read on every call: a switch shows at the next call even from the cache.
    return overlay_map_view(*map, sources.calibration());
}

}  // namespace thevorn_overlay_lib::vornpilot
