#include "mapdata/fetch_events.hpp"

namespace thevorn_overlay_lib::mapdata {

base::OrderedJson FetchProgress::to_json() const {
    base::OrderedJson out = base::OrderedJson::object();
    out["file"] = file;
    out["index"] = index;
    out["total"] = total;
    out["status"] = status;
    out["error"] = error ? base::OrderedJson(*error) : base::OrderedJson(nullptr);
    return out;
}

base::OrderedJson FetchFinished::to_json() const {
    base::OrderedJson out = base::OrderedJson::object();
    out["ok"] = ok;
    out["basemapOk"] = basemap_ok;
    out["poisOk"] = pois_ok;
    out["error"] = error ? base::OrderedJson(*error) : base::OrderedJson(nullptr);
    return out;
}

void FetchContext::progress(const FetchProgress& payload) const {
    if (events) events->emit_direct(kProgressEvent, payload.to_json());
}

void FetchContext::finished(const FetchFinished& payload) const {
    if (events) events->emit_direct(kFinishedEvent, payload.to_json());
}

}  // namespace thevorn_overlay_lib::mapdata
