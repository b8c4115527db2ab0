/*
 * Turns the two download events into JSON objects and hands them to the page bus held by the
 * context. Each sender converts its payload with the matching overload, and only when a bus is
 * set.
 */
#include "mapdata/fetch_events.hpp"

namespace thevorn_overlay_lib::mapdata {

base::OrderedJson to_json(const FetchProgress& value) {
    base::OrderedJson out = base::OrderedJson::object();
    out["file"] = value.file;
    out["index"] = value.index;
    out["total"] = value.total;
    out["status"] = value.status;
    // The key is present either way, with null for no error, so a reader need not test whether it
    // exists.
    out["error"] = value.error ? base::OrderedJson(*value.error) : base::OrderedJson(nullptr);
    return out;
}

base::OrderedJson to_json(const FetchFinished& value) {
    base::OrderedJson out = base::OrderedJson::object();
    out["ok"] = value.ok;
    out["basemapOk"] = value.basemap_ok;
    out["poisOk"] = value.pois_ok;
    out["error"] = value.error ? base::OrderedJson(*value.error) : base::OrderedJson(nullptr);
    return out;
}

void FetchContext::progress(const FetchProgress& payload) const {
    if (events) events->emit_direct(kProgressEvent, to_json(payload));
}

void FetchContext::finished(const FetchFinished& payload) const {
    if (events) events->emit_direct(kFinishedEvent, to_json(payload));
}

}  // namespace thevorn_overlay_lib::mapdata
