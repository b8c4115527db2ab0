/*
 * Builds the JSON results that describe the map data: which files exist, where the basemap images
 * lie, the scale and overlays of a map image, and the POI layers in image pixels. Positions come
 * in as world centimetres and go through `game_to_px` with the calibration of the chosen source,
 * so pixel values fit that source's image and no other. For the layers, `poi_render_layers` walks
 * the cache document and runs one `PoiShapeIter` per layer, which checks and converts one item per
 * call. Malformed input is skipped or replaced by a default instead of being reported.
 */
#include "mapdata/map_results.hpp"

#include <filesystem>
#include <vector>

#include "mapdata/downloads.hpp"
#include "mapdata/fetch_support.hpp"
#include "mapdata/poi_cache.hpp"
#include "store/data_dirs.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace fs = std::filesystem;
using overlay_core::MapCalibration;
using overlay_core::MapSource;

namespace {

std::string path_text(const fs::path& path) {
    // Linux paths are bytes; the JSON writer replaces what is not UTF-8.
    return path.string();
}

// Gives nothing for a missing key and for a value of another type, such as null or the string "5";
// integers are converted to double.
std::optional<double> number_at(const base::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

base::OrderedJson pixel_pair(const overlay_core::PixelPoint& p) { return base::OrderedJson::array({p.px, p.py}); }

}  // namespace

base::OrderedJson map_data_files() {
    base::OrderedJson out = base::OrderedJson::object();
    out["basemapMinimap"] = path_exists(minimap_tile_path());
    out["basemapFullmap"] = path_exists(fullmap_tile_path());
    out["pois"] = path_exists(poi_cache_path());
    return out;
}

base::OrderedJson basemap_files(MapSource source) {
    base::OrderedJson out = base::OrderedJson::object();
    if (source == MapSource::Kestrow) {
        out["minimap"] = path_text(minimap_tile_path());
        out["fullmap"] = path_text(fullmap_tile_path());
        out["source"] = std::string(source.key());
        // The key is present for every source, with null here instead of a width.
        out["minimapDecodeWidth"] = nullptr;
        return out;
    }
    // Every source but Kestrow uses one image for both entries, and any source other than
    // VornmapsLight gets dark.png here.
    const fs::path image = store::basemap_dir() / (source == MapSource::VornmapsLight ? "light.png" : "dark.png");
    out["minimap"] = path_text(image);
    out["fullmap"] = path_text(image);
    out["source"] = std::string(source.key());
    out["minimapDecodeWidth"] = 1250u;
    return out;
}

base::OrderedJson map_info(MapSource source) {
    const MapCalibration& c = overlay_core::calibration_for_source(source);
    base::OrderedJson overlays = base::OrderedJson::array();
    if (path_exists(freshwater_path())) {
        // The overlay covers the extent of the VornmapsLight calibration whatever source is asked
        // for. Its corners are therefore taken from `i` but converted with `c`, which puts
        // boundsPx in the pixels of the requested image.
        const MapCalibration& i = overlay_core::calibration_for_source(MapSource::VornmapsLight);
        // Calibration bounds are in units of 1000 cm, so a bound of 300 becomes 300000 cm.
        const auto top_left = overlay_core::game_to_px(c, i.min_X * 1000, i.min_Y * 1000);
        const auto bottom_right = overlay_core::game_to_px(c, i.max_X * 1000, i.max_Y * 1000);
        base::OrderedJson overlay = base::OrderedJson::object();
        overlay["key"] = "freshwater";
        overlay["path"] = path_text(freshwater_path());
        overlay["boundsPx"] = base::OrderedJson::array({top_left.px, top_left.py, bottom_right.px, bottom_right.py});
        overlays.push_back(std::move(overlay));
    }
    base::OrderedJson out = base::OrderedJson::object();
    out["imageWidthPx"] = c.image_width_px;
    out["imageHeightPx"] = c.image_height_px;
    // The image width spans the game's Y range and the height its X range. One calibration unit is
    // 10 m, so 8000 px over a range of 800 units give 8000 / (800 * 10) = 1 px per metre.
    out["pxPerMX"] = static_cast<double>(c.image_width_px) / ((c.max_Y - c.min_Y) * 10);
    out["pxPerMY"] = static_cast<double>(c.image_height_px) / ((c.max_X - c.min_X) * 10);
    out["source"] = std::string(source.key());
    out["overlays"] = std::move(overlays);
    return out;
}

PoiShapeIter::PoiShapeIter(const base::Json& items, std::string kind, const MapCalibration& calibration)
    : items_(items), kind_(std::move(kind)), calibration_(calibration) {}

// Returns the next item that can be placed. Unusable items are passed over inside the loop, so an
// empty result means the end of the list, or that the items are no array.
std::optional<base::OrderedJson> PoiShapeIter::next() {
    if (!items_.is_array()) return std::nullopt;
    while (position_ < items_.size()) {
        // The position moves on before any check, so a skipped item is not looked at again.
        const base::Json& item = items_[position_++];
        if (!item.is_object()) continue;
        const auto shape_it = item.find("shape");
        const std::string shape = shape_it != item.end() && shape_it->is_string() ? shape_it->get<std::string>() : "";

        std::vector<overlay_core::WorldPoint> polygon;
        if (shape == "polygon") {
            const auto points = item.find("points");
            if (points != item.end() && points->is_array()) {
                for (const auto& vertex : *points) {
                    // A bad vertex is dropped alone and the others are kept.
                    if (vertex.is_array() && vertex.size() >= 2 && vertex[0].is_number() && vertex[1].is_number()) {
                        polygon.push_back({vertex[0].get<double>(), vertex[1].get<double>()});
                    }
                }
            }
            // Fewer than three usable vertices make no area. The item then counts as having no
            // polygon and needs its own x and y to be kept.
            if (polygon.size() < 3) polygon.clear();
        }

        double x_cm = 0.0;
        double y_cm = 0.0;
        const auto x = number_at(item, "x");
        const auto y = number_at(item, "y");
        // Both coordinates must be numbers; an item with just one of them is handled as if it had
        // neither.
        if (x && y) {
            x_cm = *x;
            y_cm = *y;
        } else if (!polygon.empty()) {
            // The fallback position is the mean of the vertices, not the centroid of the area:
            // (0,0), (300,0) and (0,300) give (100,100).
            for (const auto& v : polygon) {
                x_cm += v.x;
                y_cm += v.y;
            }
            x_cm /= static_cast<double>(polygon.size());
            y_cm /= static_cast<double>(polygon.size());
        } else {
            continue;
        }

        std::optional<double> radius_px;
        if (shape == "circle") {
            if (const auto radius_m = number_at(item, "radius_m")) {
                // Metres become centimetres, then calibration units, then a share of the Y range
                // that the image width spans. With a range of 800 and a width of 8000 px, 50 m are
                // 5 units and so 50 px.
                const double r = *radius_m * 100 / 1000 / (calibration_.max_Y - calibration_.min_Y) *
                                 calibration_.image_width_px;
                // A zero or negative radius leaves radiusPx out, but the item is still returned
                // with its centre.
                if (r > 0) radius_px = r;
            }
        }

        const auto centre = overlay_core::game_to_px(calibration_, x_cm, y_cm);
        base::OrderedJson points_px = base::OrderedJson::array();
        double sum_px = 0.0;
        double sum_py = 0.0;
        for (const auto& v : polygon) {
            const auto p = overlay_core::game_to_px(calibration_, v.x, v.y);
            sum_px += p.px;
            sum_py += p.py;
            points_px.push_back(pixel_pair(p));
        }

        base::OrderedJson out = base::OrderedJson::object();
        const auto label = item.find("label");
        out["label"] = label != item.end() && label->is_string() ? label->get<std::string>() : std::string();
        out["px"] = centre.px;
        out["py"] = centre.py;
        out["xCm"] = x_cm;
        out["yCm"] = y_cm;
        if (radius_px) out["radiusPx"] = *radius_px;
        if (!polygon.empty()) out["pointsPx"] = std::move(points_px);
        if (kind_ == "zone") {
            // The label goes to the mean of the polygon's pixel points, even where the item's own
            // x and y put px and py elsewhere.
            if (!polygon.empty()) {
                out["labelPx"] = sum_px / static_cast<double>(polygon.size());
                out["labelPy"] = sum_py / static_cast<double>(polygon.size());
            } else {
                out["labelPx"] = centre.px;
                out["labelPy"] = centre.py;
            }
        }
        return out;
    }
    return std::nullopt;
}

// A document without a "layers" object gives an empty array. A malformed layer still gets an
// entry, with kind "point" or its own valid kind, and no items.
base::OrderedJson poi_render_layers(const base::Json& document, const MapCalibration& calibration,
                                    std::optional<std::uint64_t> updated_at_ms) {
    base::OrderedJson layers = base::OrderedJson::array();
    if (!document.is_object()) return layers;
    const auto members = document.find("layers");
    if (members == document.end() || !members->is_object()) return layers;
    // Static, so that `items` can point to it as the fallback without copying a layer's list.
    static const base::Json kNoItems = base::Json::array();
    for (const auto& [name, layer] : members->items()) {
        std::string kind = "point";
        const base::Json* items = &kNoItems;
        if (layer.is_object()) {
            const auto kind_it = layer.find("kind");
            if (kind_it != layer.end() && kind_it->is_string()) kind = kind_it->get<std::string>();
            const auto items_it = layer.find("items");
            if (items_it != layer.end() && items_it->is_array()) items = &*items_it;
        }
        base::OrderedJson rendered = base::OrderedJson::array();
        PoiShapeIter iter(*items, kind, calibration);
        while (auto item = iter.next()) rendered.push_back(std::move(*item));
        base::OrderedJson out = base::OrderedJson::object();
        out["key"] = name;
        out["kind"] = kind;
        out["items"] = std::move(rendered);
        // The same time goes on every layer, and the key is absent when no time is given.
        if (updated_at_ms) out["updatedAtMs"] = *updated_at_ms;
        layers.push_back(std::move(out));
    }
    return layers;
}

}  // namespace thevorn_overlay_lib::mapdata
