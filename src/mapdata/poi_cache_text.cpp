/*
 * Writes the POI cache document as JSON text directly from the parser's records. Both entry points
 * run write_document, which goes through the layers with write_layer, and that picks the
 * write_item overload by record type. They differ only in where the text goes: one returned
 * string, or pieces handed to a sink. Keys, kinds and header fields have to stay equal to those of
 * poi_cache_tree, since both describe the same document.
 */
#include "mapdata/poi_cache_text.hpp"

#include <cstdint>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "mapdata/poi_cache.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace {

// Every object below is written with its keys in ascending byte order, the order of the tree.

void write_xy_list(base::JsonStreamWriter& w, const std::vector<PoiXY>& points) {
    // An empty list still writes its brackets, so the "points" key of a food zone without an
    // outline keeps a value.
    w.begin_array();
    for (const auto& [x, y] : points) {
        w.begin_array();
        w.number(x);
        w.number(y);
        w.end_array();
    }
    w.end_array();
}

void write_item(base::JsonStreamWriter& w, const PoiPointRecord& point) {
    w.begin_object();
    w.key("label");
    w.string(point.label);
    w.key("x");
    w.number(point.x);
    w.key("y");
    w.number(point.y);
    w.end_object();
}

void write_item(base::JsonStreamWriter& w, const PoiZoneItem& zone) {
    w.begin_object();
    // PoiZoneItem has two alternatives, so what is not a circle is a polygon. A third one would
    // need its own branch, because std::get throws on it.
    if (const auto* circle = std::get_if<PoiCircle>(&zone)) {
        w.key("label");
        w.string(circle->label);
        w.key("radius_m");
        w.number(circle->radius_m);
        w.key("shape");
        w.string("circle");
        w.key("x");
        w.number(circle->x);
        w.key("y");
        w.number(circle->y);
    } else {
        const auto& polygon = std::get<PoiPolygon>(zone);
        w.key("label");
        w.string(polygon.label);
        w.key("points");
        write_xy_list(w, polygon.points);
        w.key("shape");
        w.string("polygon");
    }
    w.end_object();
}

void write_item(base::JsonStreamWriter& w, const PoiFoodZone& zone) {
    w.begin_object();
    w.key("label");
    w.string(zone.label);
    w.key("points");
    write_xy_list(w, zone.points);
    w.key("shape");
    // Without an outline the zone is drawn from x and y. Both shapes write the same keys, so
    // "points" is then an empty array and not absent.
    w.string(zone.points.empty() ? "point" : "polygon");
    w.key("species");
    w.begin_array();
    for (const auto& name : zone.species) w.string(name);
    w.end_array();
    w.key("x");
    w.number(zone.x);
    w.key("y");
    w.number(zone.y);
    w.end_object();
}

template <class Record>
void write_layer(base::JsonStreamWriter& w, const char* name, const std::vector<Record>& items, const char* kind) {
    w.key(name);
    w.begin_object();
    w.key("items");
    w.begin_array();
    // Items keep the order of the records; only object keys are sorted.
    for (const auto& item : items) write_item(w, item);
    w.end_array();
    w.key("kind");
    w.string(kind);
    w.end_object();
}

// Room for the whole text up front, so the buffer is not copied again and again as it grows.
std::size_t estimated_size(const PoiCacheRecords& r) {
    constexpr std::size_t kPerPoint = 96;  // an item of label, x and y, indented
    constexpr std::size_t kPerXY = 72;     // one [x, y] pair inside a polygon
    std::size_t points = 0;
    // The list holds pointers so that looping over the layers copies no vectors. A point labelled
    // "Lake" counts 96 + 4 = 100 bytes.
    for (const auto* layer : {&r.water, &r.saltlick, &r.mudwallow, &r.gastrolith, &r.region, &r.landmark}) {
        for (const auto& item : *layer) points += kPerPoint + item.label.size();
    }
    for (const auto* layer : {&r.sanctuary, &r.migration, &r.patrol}) {
        for (const auto& item : *layer) {
            // A circle counts 192 bytes, and a polygon of 10 points 192 + 720 = 912.
            points += 2 * kPerPoint;
            if (const auto* polygon = std::get_if<PoiPolygon>(&item)) points += kPerXY * polygon->points.size();
        }
    }
    for (const auto& zone : r.food) points += 2 * kPerPoint + kPerXY * zone.points.size() + 32 * zone.species.size();
    return points + 1024;
}

void write_document(base::JsonStreamWriter& w, const PoiCacheRecords& records) {
    w.begin_object();
    w.key("_axis");
    w.string(kPoiAxis);
    w.key("layers");
    w.begin_object();
    // Layers go out by name, not in the member order of PoiCacheRecords, so a new layer has to be
    // slotted in alphabetically to match the tree.
    write_layer(w, "food", records.food, "zone");
    write_layer(w, "gastrolith", records.gastrolith, "point");
    write_layer(w, "landmark", records.landmark, "label");
    write_layer(w, "migration", records.migration, "zone");
    write_layer(w, "mudwallow", records.mudwallow, "point");
    write_layer(w, "patrol", records.patrol, "zone");
    write_layer(w, "region", records.region, "label");
    write_layer(w, "saltlick", records.saltlick, "point");
    write_layer(w, "sanctuary", records.sanctuary, "zone");
    write_layer(w, "water", records.water, "point");
    w.end_object();
    w.key("map");
    w.string(kMapVersion);
    w.key("units");
    w.string("ue_cm");
    w.key("version");
    // Written as an integer, the 7 is parsed back by nlohmann as unsigned, the form
    // poi_cache_is_current tests first; 7.0 would fail there.
    w.number(static_cast<std::uint64_t>(kPoiCacheVersion));
    w.end_object();
}

}  // namespace

std::string poi_cache_text(const PoiCacheRecords& records) {
    base::JsonStreamWriter w(estimated_size(records));
    write_document(w, records);
    return w.take();
}

void write_poi_cache_text(const PoiCacheRecords& records, const base::JsonStreamWriter::Sink& sink) {
    // The layout must be the one poi_cache_text gets by default, as both promise the same bytes.
    base::JsonStreamWriter w(kPoiCacheTextPiece, base::JsonStreamWriter::Layout::Pretty, sink);
    write_document(w, records);
    // Hands over the last piece, which is usually shorter than a full one and would otherwise stay
    // in the buffer.
    w.flush();
}

}  // namespace thevorn_overlay_lib::mapdata
