#include "mapdata/map_data_parser.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "mapdata/map_js_scan.hpp"
#include "mapdata/poi_item_json.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace {

std::optional<double> json_number(const base::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Canvas units of the community render to world centimetres.
double canvas_x(double cy) { return (cy / 1003 * 1116 - 607) * 1000; }
double canvas_y(double cx) { return (cx / 1000 * 1112 - 505) * 1000; }
double canvas_radius_m(double r) { return r / 1000 * 1112 * 1000 / 100; }

// Calls `token` with every run of text between white space (Unicode), in order.
template <class Token>
void for_each_white_space_token(std::string_view text, Token token) {
    std::size_t pos = 0;
    std::size_t token_start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = base::next_scalar(text, pos);
        if (base::is_unicode_white_space(c)) {
            if (token_start != std::string_view::npos) token(text.substr(token_start, at - token_start));
            token_start = std::string_view::npos;
        } else if (token_start == std::string_view::npos) {
            token_start = at;
        }
    }
    if (token_start != std::string_view::npos) token(text.substr(token_start));
}

// The values in an array of exactly their number; `values` keeps its room for the next shape.
// Growing a fresh array for every shape leaves a trail of small freed blocks, which costs the
// allocator far more than this move once the document holds a few hundred thousand items.
base::Json take_exact(base::Json::array_t& values) {
    base::Json::array_t exact;
    exact.reserve(values.size());
    std::move(values.begin(), values.end(), std::back_inserter(exact));
    values.clear();
    return base::Json(std::move(exact));
}

// The field of `text` between the n-th and the (n+1)-th separator (0-based), or nullopt.
std::optional<std::string_view> field(std::string_view text, char separator, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto next = text.find(separator, start);
        if (next == std::string_view::npos) return std::nullopt;
        start = next + 1;
    }
    const auto end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

base::Result<std::string> read_cache_file(std::string_view name) {
    auto bytes = base::read_file(store::cache_dir() / std::string(name));
    if (!bytes) return base::fail(bytes.error());
    if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("{}: stream did not contain valid UTF-8", name));
    return bytes;
}

KeyedPoints parse_keyed_points(std::string_view map_data_js) {
    // Matches first, then each bucket's items together: a layer whose items lie together in
    // memory is made and released markedly faster than three interleaved ones.
    std::vector<scan::KeyedPointMatch> saltrock, mudwallow, gastro;
    for (auto match = scan::next_keyed_point(map_data_js, 0); match;
         match = scan::next_keyed_point(map_data_js, match->end)) {
        if (match->key == "saltrock") saltrock.push_back(*match);
        if (match->key == "mudwallow") mudwallow.push_back(*match);
        if (match->key == "gastro") gastro.push_back(*match);
    }
    KeyedPoints points;
    for (auto [matches, bucket] : {std::pair{&saltrock, &points.saltrock}, std::pair{&mudwallow, &points.mudwallow},
                                   std::pair{&gastro, &points.gastro}}) {
        auto& items = bucket->get_ref<base::Json::array_t&>();
        items.reserve(matches->size());
        for (const auto& match : *matches) {
            const auto uex = base::parse_f64(match.uex);
            const auto uey = base::parse_f64(match.uey);
            if (uex && uey) items.push_back(poi_json::point_record("", *uey, *uex));
        }
    }
    return points;
}

base::Json parse_zone_body(std::string_view body) {
    base::Json items = base::Json::array();
    for (auto match = scan::next_circle(body, 0); match; match = scan::next_circle(body, match->end)) {
        const auto cx = base::parse_f64(match->cx);
        const auto cy = base::parse_f64(match->cy);
        const auto r = base::parse_f64(match->r);
        if (!cx || !cy || !r) continue;
        items.push_back(
            poi_json::circle_item(std::string(match->label), canvas_x(*cy), canvas_y(*cx), canvas_radius_m(*r)));
    }
    base::Json::array_t points;
    for (auto match = scan::next_polygon(body, 0); match; match = scan::next_polygon(body, match->end)) {
        for_each_white_space_token(match->points, [&points](std::string_view token) {
            const auto comma = token.find(',');
            if (comma == std::string_view::npos) return;
            const auto a = base::parse_f64(token.substr(0, comma));
            const auto b = base::parse_f64(token.substr(comma + 1));
            if (!a || !b) return;
            points.push_back(poi_json::number_array(canvas_x(*b), canvas_y(*a)));
        });
        if (points.empty()) continue;
        items.push_back(poi_json::polygon_item(std::string(match->label), take_exact(points)));
    }
    return items;
}

ZoneLists parse_zone_blocks(std::string_view map_data_js) {
    ZoneLists zones;
    for (auto match = scan::next_zone_block(map_data_js, 0); match;
         match = scan::next_zone_block(map_data_js, match->end)) {
        std::optional<base::Json>* slot = match->name == "sanctuary"   ? &zones.sanctuary
                                          : match->name == "migration" ? &zones.migration
                                          : match->name == "patrol"    ? &zones.patrol
                                                                       : nullptr;
        if (slot == nullptr) continue;
        *slot = parse_zone_body(match->body);
    }
    return zones;
}

std::vector<std::string> config_names(const base::Json& configs) {
    std::vector<std::string> names;
    if (!configs.is_array()) return names;
    for (const auto& config : configs) {
        if (!config.is_object()) continue;
        const auto it = config.find("name");
        if (it == config.end() || !it->is_string()) continue;
        const auto& name = it->get_ref<const std::string&>();
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

std::optional<std::vector<double>> ai_zone_point(const base::Json& point) {
    const auto y = json_number(point, "y");
    const auto x = json_number(point, "x");
    if (!y || !x) return std::nullopt;
    return std::vector<double>{*y, *x};
}

base::Json parse_food_zones(std::string_view spawn_zones_js) {
    base::Json zones = base::Json::array();
    const auto equals = spawn_zones_js.find('=');
    if (equals == std::string_view::npos) return zones;
    std::string_view rest = base::trim_unicode(spawn_zones_js.substr(equals + 1));
    while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);

    std::optional<base::Json> parsed;
    if (auto strict = base::parse_json_strict(rest, 128)) {
        parsed = std::move(*strict);
    } else if (strict.error().find("duplicate field") != std::string::npos) {
        // A repeated key is valid JSON; the later value wins.
        parsed = base::parse_json_lenient(rest);
    }
    if (!parsed || !parsed->is_array()) return zones;

    for (const auto& element : *parsed) {
        if (!element.is_object()) {
            base::Json item = base::Json::object();
            item["label"] = "";
            item["points"] = base::Json::array();
            item["shape"] = "point";
            item["species"] = base::Json::array();
            item["x"] = 0.0;
            item["y"] = 0.0;
            zones.push_back(std::move(item));
            continue;
        }
        const auto location_it = element.find("location");
        const base::Json location = location_it != element.end() ? *location_it : base::Json::object();
        const double x = json_number(location, "y").value_or(0.0);
        const double y = json_number(location, "x").value_or(0.0);

        std::vector<std::string> species;
        if (const auto it = element.find("configs"); it != element.end() && it->is_array()) {
            species = config_names(*it);
        }
        std::sort(species.begin(), species.end());
        species.erase(std::unique(species.begin(), species.end()), species.end());

        base::Json points = base::Json::array();
        if (const auto it = element.find("points"); it != element.end() && it->is_array()) {
            for (const auto& point : *it) {
                if (auto p = ai_zone_point(point)) points.push_back(base::Json(std::move(*p)));
            }
        }

        std::string label;
        if (!species.empty()) {
            for (std::size_t i = 0; i < species.size(); ++i) {
                if (i > 0) label += ", ";
                label += species[i];
            }
        } else if (const auto it = element.find("label"); it != element.end() && it->is_string()) {
            label = it->get<std::string>();
        }

        base::Json item = base::Json::object();
        item["label"] = std::move(label);
        item["shape"] = points.empty() ? "point" : "polygon";
        item["points"] = std::move(points);
        item["species"] = base::Json(species);
        item["x"] = x;
        item["y"] = y;
        zones.push_back(std::move(item));
    }
    return zones;
}

std::optional<base::Json> data1_record(const scan::TextRecordMatch& match) {
    const std::string_view label = base::trim_unicode(match.name);
    if (!label.empty() && label.front() == ':') return std::nullopt;
    const auto x = base::parse_f64(match.x);
    const auto y = base::parse_f64(match.y);
    if (!x || !y) return std::nullopt;
    return poi_json::point_record(std::string(label), *x * 1000, *y * 1000);
}

namespace {

base::Json data1_items(const std::vector<scan::TextRecordMatch>& matches) {
    base::Json records = base::Json::array();
    auto& items = records.get_ref<base::Json::array_t&>();
    items.reserve(matches.size());
    for (const auto& match : matches) {
        if (auto record = data1_record(match)) items.push_back(std::move(*record));
    }
    return records;
}

struct Data1Records {
    base::Json water;
    base::Json area;
    base::Json land;
};

// All three kinds from one pass, since the matches are the same whichever kind is asked for;
// then each kind's items together, as with the keyed points.
Data1Records collect_all_data1_records(std::string_view data1) {
    std::vector<scan::TextRecordMatch> water, area, land;
    for (auto match = scan::next_text_record(data1, 0); match; match = scan::next_text_record(data1, match->end)) {
        (match->kind == "water" ? water : match->kind == "area" ? area : land).push_back(*match);
    }
    return {data1_items(water), data1_items(area), data1_items(land)};
}

}  // namespace

base::Json collect_data1_records(std::string_view data1, std::string_view kind) {
    base::Json records = base::Json::array();
    for (auto match = scan::next_text_record(data1, 0); match; match = scan::next_text_record(data1, match->end)) {
        if (match->kind != kind) continue;
        if (auto record = data1_record(*match)) records.push_back(std::move(*record));
    }
    return records;
}

void finish_migration_feature(base::Json& items, std::optional<MigrationShape>& shape, base::Json::array_t& points) {
    if (shape) {
        if (shape->kind == "line" || shape->kind == "path") {
            if (points.size() > 1 && points.back() == points.front()) points.pop_back();
            if (points.size() > 2) {
                items.push_back(poi_json::polygon_item(std::move(shape->label), take_exact(points)));
            }
        } else if (shape->kind == "circle" && !points.empty()) {
            const auto& first = points.front().get_ref<const base::Json::array_t&>();
            const double x = first.size() > 0 ? first[0].get<double>() : 0.0;
            const double y = first.size() > 1 ? first[1].get<double>() : 0.0;
            if (first.size() > 2 && first[2].get<double>() * 10 > 0) {
                items.push_back(poi_json::circle_item(std::move(shape->label), x, y, first[2].get<double>() * 10));
            }
        }
    }
    shape.reset();
    points.clear();
}

base::Json parse_migration_section(std::string_view data1) {
    static constexpr std::string_view kStart = "dir\tMigration";
    static constexpr std::string_view kEnd = "dirEnd\tMigration";
    base::Json items = base::Json::array();
    std::optional<MigrationShape> shape;
    base::Json::array_t points;
    bool inside = false;

    std::size_t pos = 0;
    while (pos < data1.size()) {
        const auto newline = data1.find('\n', pos);
        std::string_view line = data1.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        pos = newline == std::string_view::npos ? data1.size() : newline + 1;
        if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line == kStart) {
            inside = true;
            continue;
        }
        if (line == kEnd) break;
        if (!inside) continue;
        if (!line.empty() && line.front() == '#') continue;
        if (base::trim_unicode(line).empty()) continue;

        const std::string_view first = line.substr(0, line.find('\t'));
        if (first == "circle" || first == "line" || first == "path") {
            finish_migration_feature(items, shape, points);
            const std::string_view name = base::trim_unicode(field(line, '\t', 2).value_or(""));
            const auto colon = name.rfind(':');
            const std::string_view label =
                colon == std::string_view::npos ? name : base::trim_unicode(name.substr(0, colon));
            if (!label.empty()) shape = MigrationShape{std::string(first), std::string(label)};
            continue;
        }
        if (first.size() >= 3 && first.starts_with("dir")) {
            finish_migration_feature(items, shape, points);
            continue;
        }
        if (!shape) continue;
        const auto comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        const auto a = base::parse_f64(base::trim_unicode(line.substr(0, comma)));
        if (!a) continue;
        const auto b = base::parse_f64(base::trim_unicode(field(line, ',', 1).value_or("")));
        if (!b) continue;
        if (shape->kind == "circle") {
            const auto c_text = field(line, ',', 2);
            const double c = c_text ? base::parse_f64(base::trim_unicode(*c_text)).value_or(0.0) : 0.0;
            points.push_back(poi_json::number_array(*a * 1000, *b * 1000, c));
        } else {
            points.push_back(poi_json::number_array(*a * 1000, *b * 1000));
        }
    }
    finish_migration_feature(items, shape, points);
    return items;
}

void alnum_lower(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        }
    }
}

std::string migration_label_key(const base::Json& item) {
    std::string key;
    if (item.is_object()) {
        const auto it = item.find("label");
        if (it != item.end() && it->is_string()) alnum_lower(it->get_ref<const std::string&>(), key);
    }
    if (key.ends_with("mmz")) key.resize(key.size() - 3);
    if (key.ends_with('s')) key.pop_back();
    return key;
}

void append_unmatched_migration(base::Json& items, base::Json candidates) {
    std::unordered_set<std::string> keys;
    for (const auto& item : items) keys.insert(migration_label_key(item));
    if (items.is_array()) items.get_ref<base::Json::array_t&>().reserve(items.size() + candidates.size());
    for (auto& candidate : candidates) {
        if (!keys.contains(migration_label_key(candidate))) items.push_back(std::move(candidate));
    }
}

base::Json build_poi_cache_from(const MapDataTexts& texts) {
    PoiLayers layers;
    KeyedPoints keyed = parse_keyed_points(texts.map_data_js);
    ZoneLists zones = parse_zone_blocks(texts.map_data_js);
    layers.food = parse_food_zones(texts.spawn_zones_js);
    Data1Records records = collect_all_data1_records(texts.data1_txt);
    layers.water = std::move(records.water);
    layers.region = std::move(records.area);
    layers.landmark = std::move(records.land);
    base::Json migration = std::move(zones.migration).value_or(base::Json::array());
    append_unmatched_migration(migration, parse_migration_section(texts.data1_txt));
    layers.saltlick = std::move(keyed.saltrock);
    layers.mudwallow = std::move(keyed.mudwallow);
    layers.gastrolith = std::move(keyed.gastro);
    layers.sanctuary = std::move(zones.sanctuary).value_or(base::Json::array());
    layers.migration = std::move(migration);
    layers.patrol = std::move(zones.patrol).value_or(base::Json::array());
    return build_poi_cache(std::move(layers));
}

base::Status parse_map_data() {
    auto map_data = read_cache_file("map-data.js");
    if (!map_data) return base::fail(map_data.error());
    auto spawn_zones = read_cache_file("map-ai-spawn-zones.js");
    if (!spawn_zones) return base::fail(spawn_zones.error());
    auto data1 = read_cache_file("data_1.txt");
    if (!data1) return base::fail(data1.error());

    const base::Json cache = build_poi_cache_from({*map_data, *spawn_zones, *data1});
    if (auto written = store::write_json_atomic(poi_cache_path(), cache); !written) return written;

    auto urls = map_urls();
    if (!urls) return base::fail(urls.error());
    const std::string today = base::format_local_time(base::system_clock().wall_now(), "%Y-%m-%d");
    return store::write_json_atomic(sources_path(), build_sources_doc(*urls, today));
}

}  // namespace thevorn_overlay_lib::mapdata
