/*
 * Locates the two map-data files in the local data folder, reads the POI cache's text and builds
 * both documents as JSON trees. For the cache, poi_cache_tree turns the parser's records into item
 * arrays and build_poi_cache wraps each array with its kind and adds the header fields.
 * build_sources_doc takes its addresses from MapUrls, so the attribution names the same origins
 * the downloads use. poi_cache_is_current judges a parsed cache by its version alone.
 */
#include "mapdata/poi_cache.hpp"

#include "base/files.hpp"
#include "base/http_client.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata/poi_item_json.hpp"
#include "store/data_dirs.hpp"

namespace thevorn_overlay_lib::mapdata {

std::filesystem::path poi_cache_path() { return store::local_data_dir() / kPoiCacheFile; }
std::filesystem::path sources_path() { return store::local_data_dir() / kSourcesFile; }

base::Result<std::string> read_poi_cache_text() {
    auto text = base::read_file_checked(poi_cache_path());
    if (!text) return base::fail(io_error_text(text.error().code));
    return std::move(*text);
}

base::Json point_record(std::string label, double x, double y) {
    return base::Json{{"label", std::move(label)}, {"x", x}, {"y", y}};
}

base::Json circle_item(std::string label, double x, double y, double radius_m) {
    return base::Json{{"label", std::move(label)}, {"radius_m", radius_m}, {"shape", "circle"}, {"x", x}, {"y", y}};
}

base::Json polygon_item(std::string label, std::vector<std::vector<double>> points) {
    base::Json list = base::Json::array();
    // Parentheses matter here: nlohmann can read a braced single value as a one-element array,
    // which would nest each point one level too deep.
    for (auto& point : points) list.push_back(base::Json(std::move(point)));
    return base::Json{{"label", std::move(label)}, {"points", std::move(list)}, {"shape", "polygon"}};
}

namespace {

base::Json layer(base::Json items, const char* kind) {
    return base::Json{{"items", std::move(items)}, {"kind", kind}};
}

}  // namespace

base::Json build_poi_cache(PoiLayers l) {
    base::Json layers = base::Json::object();
    // The kind tells single spots ("point"), areas ("zone") and names ("label") apart.
    // write_document in poi_cache_text.cpp repeats these ten pairs of name and kind and must
    // produce the same document, so change both together. The order of these lines does not
    // matter, because the tree sorts its keys.
    layers["water"] = layer(std::move(l.water), "point");
    layers["saltlick"] = layer(std::move(l.saltlick), "point");
    layers["mudwallow"] = layer(std::move(l.mudwallow), "point");
    layers["gastrolith"] = layer(std::move(l.gastrolith), "point");
    layers["sanctuary"] = layer(std::move(l.sanctuary), "zone");
    layers["migration"] = layer(std::move(l.migration), "zone");
    layers["patrol"] = layer(std::move(l.patrol), "zone");
    layers["food"] = layer(std::move(l.food), "zone");
    layers["region"] = layer(std::move(l.region), "label");
    layers["landmark"] = layer(std::move(l.landmark), "label");
    base::Json doc = base::Json::object();
    doc["_axis"] = kPoiAxis;
    doc["layers"] = std::move(layers);
    doc["map"] = kMapVersion;
    doc["units"] = "ue_cm";
    doc["version"] = kPoiCacheVersion;
    return doc;
}

base::Json poi_cache_tree(const PoiCacheRecords& r) {
    using poi_json::items;
    // The braces fill PoiLayers by position, so this order must follow its members. All of them
    // are Json, so two swapped entries would still compile and put items under the wrong layer.
    return build_poi_cache({items(r.water), items(r.saltlick), items(r.mudwallow), items(r.gastrolith),
                            items(r.sanctuary), items(r.migration), items(r.patrol), items(r.food),
                            items(r.region), items(r.landmark)});
}

base::Json build_sources_doc(const MapUrls& urls, const std::string& fetched) {
    const std::string map_data_host = base::http::url_host(urls.map_data_origin);
    base::Json doc = base::Json::object();
    doc["basemap"] = {
        {"credit",
         "Kestrow community map by its author. The imagery is a composite of in-game screenshots and "
         "belongs to the maker of The Vorn: Ostrel."},
        {"tiers", base::Json::array({1, 3})},
        {"url", urls.community_base() + "/base/{tier}.webp"},
    };
    // no
    doc["basemap_alt"] = {
        {"vornmaps",
         {
             {"credit",
              "VornMaps by its two authors. The imagery belongs to the maker of The Vorn: Ostrel."},
             {"urls", base::Json::array({urls.imagery("/map/map-light.png"), urls.imagery("/map/map-dark.png"),
                                        urls.water()})},
         }},
    };
    doc["fetched"] = fetched;
    doc["map_version"] = kMapVersion;
    doc["note"] =
        "This is a local copy for personal use and is not affiliated with or endorsed by the maker of "
        "The Vorn: Ostrel.";
    // A layer may have more than one source: migration is listed both for the map-data script and
    // for the community data file.
    doc["poi_sources"] = base::Json::array({
        base::Json{{"credit", map_data_host},
                   {"layers", base::Json::array({"saltlick", "mudwallow", "sanctuary", "migration"})},
                   {"url", urls.map_data_js()}},
        base::Json{{"credit", map_data_host + " (datamined AI spawn zones)"},
                   {"layers", base::Json::array({"food"})},
                   {"url", urls.spawn_zones_js()}},
        base::Json{{"credit", "Kestrow community map (its author)"},
                   {"layers", base::Json::array({"water", "region", "landmark", "migration"})},
                   {"url", urls.data1()}},
    });
    return doc;
}

// Versions 7 and up pass; 6, a missing version, a string and a fraction such as 7.5 do not. The
// bound is a literal of its own, which a change of kPoiCacheVersion does not move.
bool poi_cache_is_current(const base::Json& document) {
    if (!document.is_object()) return false;
    const auto it = document.find("version");
    if (it == document.end()) return false;
    // Unsigned comes first because nlohmann's is_number_integer is also true for unsigned values,
    // and one above the signed 64-bit range would come out wrong if read as signed.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() > 6;
    // A non-negative integer may be held as signed after some edits of the tree.
    if (it->is_number_integer()) return it->get<std::int64_t>() > 6;
    return false;
}

}  // namespace thevorn_overlay_lib::mapdata
