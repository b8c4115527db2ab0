#pragma once
// The service's live-map layer: its answer ("/api/overlay/map"), the conversion of its points to
// pixels of the basemap the user selected, the record the map page draws, and a short-lived
// cache of the answer so map pages opening together send one request.
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "overlay_core/calibration.hpp"
#include "vornpilot/service_client.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct OverlayCalPoint {
    double u = 0.0;
    double v = 0.0;
    double worldX = 0.0;
    double worldY = 0.0;
    bool operator==(const OverlayCalPoint&) const = default;
};

struct OverlayCalibration {
    OverlayCalPoint a;
    OverlayCalPoint b;
    bool operator==(const OverlayCalibration&) const = default;
};

struct OverlayPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const OverlayPoint&) const = default;
};

struct OverlayPoi {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> categoryId;
    std::optional<std::string> color;
    std::optional<std::string> shape;
    std::optional<double> size;  // read (a wrong type fails the answer), never passed on
    std::vector<OverlayPoint> points;
    bool operator==(const OverlayPoi&) const = default;
};

struct OverlayCategory {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> color;
    bool operator==(const OverlayCategory&) const = default;
};

struct OverlayMap {
    std::optional<bool> liveMapEnabled;
    std::optional<bool> allowed;
    std::optional<OverlayCalibration> calibration;
    std::vector<OverlayPoi> pois;
    std::vector<OverlayCategory> categories;
    bool operator==(const OverlayMap&) const = default;
};

// The answer's records by the service's rules; the error is the decoder's message.
base::Result<OverlayMap> read_overlay_map(const base::Json& value);

// GET "/api/overlay/map"; a body that does not decode is "/api/overlay/map: {message}".
ApiResult<OverlayMap> fetch_overlay_map(const base::http::Client& client, std::string_view origin,
                                        std::string_view token);

using PixelPair = std::array<double, 2>;

struct OverlayCategoryView {
    std::string id;
    std::string name;
    std::optional<std::string> color;
};

struct OverlayPoiView {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> categoryId;
    std::optional<std::string> color;
    std::optional<std::string> shape;
    std::vector<PixelPair> pointsPx;  // never empty
};

struct OverlayMapView {
    bool available = false;
    std::optional<std::string> reason;  // none when available
    std::vector<OverlayCategoryView> categories;
    std::vector<OverlayPoiView> pois;

    static OverlayMapView unavailable(std::string reason);
};

// Keys in declared order, absent texts as null, non-finite numbers as null.
base::OrderedJson write_overlay_map_view(const OverlayMapView& view);

// Points in the service's normalised coordinates (both |x| and |y| at most 1.5) go through its
// calibration (dropped without a usable one); others are game centimetres. Pixels are never
// clamped.
std::vector<PixelPair> overlay_points_to_px(std::span<const OverlayPoint> points,
                                            const std::optional<OverlayCalibration>& service,
                                            const overlay_core::MapCalibration& map);
std::optional<OverlayPoiView> overlay_poi_to_view(const OverlayPoi& poi, const std::optional<OverlayCalibration>& service,
                                                  const overlay_core::MapCalibration& map);
std::optional<OverlayCategoryView> overlay_category_to_view(const OverlayCategory& category);
// What the page gets of a decoded answer on the selected basemap ("disabled", "discord",
// "empty" or the layer).
OverlayMapView overlay_map_view(const OverlayMap& map, const overlay_core::MapCalibration& calibration);

// The last decoded answer for 15 s on the injected monotonic clock. It remembers a digest of the
// token it was fetched with: another user's sign-in within those seconds must not see the
// previous user's layer.
class OverlayMapCache {
public:
    static constexpr std::chrono::milliseconds kFreshFor{15000};
    explicit OverlayMapCache(base::Clock& clock) : clock_(&clock) {}

    std::optional<OverlayMap> fresh(std::string_view token) const;
    void put(std::string_view token, OverlayMap map);

private:
    struct Entry {
        base::MonoTime at;
        std::string token_digest;
        OverlayMap map;
    };
    base::Clock* clock_;
    mutable std::mutex mutex_;
    std::optional<Entry> entry_;
};

// What building the layer reaches outside itself.
struct OverlayMapSources {
    std::function<std::optional<std::string>()> token;                      // the stored token
    std::function<base::Result<base::http::Client>()> client;                // a new service client
    std::string origin;                                                      // SERVICE_ORIGIN in force
    std::function<const overlay_core::MapCalibration&()> calibration;        // of the selected basemap
    OverlayMapCache* cache = nullptr;
};

// The command's body: "not-logged-in" without a token, else the (cached) answer on the basemap
// selected now; request failures are error texts, a 404 is "empty".
base::Result<OverlayMapView> build_overlay_map(const OverlayMapSources& sources);

}  // namespace thevorn_overlay_lib::vornpilot
