/*
 * Answers the content commands by handing the stored token, an HTTP client factory and the origin
 * to the garage and map functions, then turning their results into JSON. The sources are built
 * anew for each call, while the map cache and the file cache live as long as the object. Errors
 * from the garage and map functions are passed on unchanged.
 */
#include "vornpilot/tracking_content.hpp"

#include <utility>

#include "vornpilot/service_client.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

// Fills the clock and the three functions when they are unset, so later code can use them without
// a check. The credential files have no default and must be supplied.
TrackingContentEnv with_defaults(TrackingContentEnv env) {
    if (env.clock == nullptr) env.clock = &base::system_clock();
    if (!env.service_client) env.service_client = tracking_http_client;
    if (!env.cdn_client) env.cdn_client = cdn_http_client;
    if (!env.calibration) env.calibration = [] -> const overlay_core::MapCalibration& { return overlay_core::default_calibration(); };
    return env;
}

}  // namespace

// The order of the members matters: env_ is declared first, so the caches are built from settings
// that already have their defaults. The progress callback holds its own share of the events, and
// without events progress is dropped.
TrackingContent::TrackingContent(TrackingContentEnv env)
    : env_(with_defaults(std::move(env))),
      overlay_map_cache_(*env_.clock),
      assets_(env_.cache_root, env_.origin, env_.cdn_client, [events = env_.events](const base::OrderedJson& payload) {
          if (events) events->emit(kCdnProgressEvent, payload);
      }) {}

std::optional<std::string> TrackingContent::token() const {
    // The token is loaded on every call, so a sign-in or sign-out takes effect without rebuilding
    // this object.
    auto stored = env_.files->load_token();
    if (!stored) return std::nullopt;
    return std::move(stored->token);
}

// The token callback captures this, so the returned sources must not outlive the object.
GarageSources TrackingContent::garage_sources() const {
    return GarageSources{[this] { return token(); }, env_.service_client, env_.origin, env_.clock};
}

base::Result<std::string> TrackingContent::cdn_asset(std::string url) { return assets_.fetch_cdn_asset(url); }

base::Result<base::OrderedJson> TrackingContent::fetch_garage() {
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    auto garage = vornpilot::fetch_garage(garage_sources());
    if (!garage) return base::fail(std::move(garage.error()));
    return serialize_garage_state(*garage);
}

base::Result<base::Json> TrackingContent::garage_park() { return vornpilot::garage_park(garage_sources()); }

base::Result<base::Json> TrackingContent::garage_rename(std::string id, std::string name) {
    return vornpilot::garage_rename(garage_sources(), id, std::move(name));
}

base::Result<base::Json> TrackingContent::garage_restore(std::string id) {
    return vornpilot::garage_restore(garage_sources(), id);
}

base::Result<base::Json> TrackingContent::garage_sell(std::string id) { return vornpilot::garage_sell(garage_sources(), id); }

base::Result<base::OrderedJson> TrackingContent::overlay_map() {
    OverlayMapSources sources{[this] { return token(); }, env_.service_client, env_.origin, env_.calibration, &overlay_map_cache_};
    auto view = build_overlay_map(sources);
    if (!view) return base::fail(std::move(view.error()));
    return write_overlay_map_view(*view);
}

}  // namespace thevorn_overlay_lib::vornpilot
