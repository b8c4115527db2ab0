#include "mapdata/map_data_parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace {

base::Regex compiled(const char* pattern) {
    auto regex = base::Regex::compile(pattern);
    if (!regex) {
        fmt::print(stderr, "built-in pattern does not compile: {}\n", regex.error());
        std::abort();
    }
    return std::move(*regex);
}

std::optional<double> number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return base::parse_f64(*text);
}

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

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    std::size_t token_start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = base::next_scalar(text, pos);
        if (base::is_unicode_white_space(c)) {
            if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start, at - token_start));
            token_start = std::string_view::npos;
        } else if (token_start == std::string_view::npos) {
            token_start = at;
        }
    }
    if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start));
    return tokens;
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

const base::Regex& keyed_point_re() {
    static const base::Regex re = compiled(
        R"re((?s)\{[^{}]*?"?key"?:\s*"(?P<key>[a-z_]+)"[^{}]*?"?ueX"?:\s*(?P<uex>-?[\d.]+)[^{}]*?"?ueY"?:\s*(?P<uey>-?[\d.]+)[^{}]*?\})re");
    return re;
}

const base::Regex& zone_block_re() {
    static const base::Regex re =
        compiled(R"re((?sm)^\s{2}(?P<name>sanctuary|migration|patrol):\s*\{(?P<body>.*?)^\s{2}\},)re");
    return re;
}

const base::Regex& circle_re() {
    static const base::Regex re = compiled(
        R"re(\{\s*type:\s*"circle",\s*cx:\s*(-?[\d.]+),\s*cy:\s*(-?[\d.]+),\s*r:\s*(-?[\d.]+),\s*label:\s*"([^"]*)")re");
    return re;
}

const base::Regex& polygon_re() {
    static const base::Regex re =
        compiled(R"re(\{\s*type:\s*"polygon",\s*points:\s*"([^"]+)",\s*label:\s*"([^"]*)")re");
    return re;
}

const base::Regex& text_record_re() {
    static const base::Regex re = compiled(
        R"re((?m)^text\t(?P<kind>water|area|land)\t(?P<name>[^\t\n]+)[^\n]*\n(?P<x>-?[\d.]+),(?P<y>-?[\d.]+),)re");
    return re;
}

base::Result<std::string> read_cache_file(std::string_view name) {
    auto bytes = base::read_file(store::cache_dir() / std::string(name));
    if (!bytes) return base::fail(bytes.error());
    if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("{}: stream did not contain valid UTF-8", name));
    return bytes;
}

KeyedPoints parse_keyed_points(std::string_view map_data_js) {
    KeyedPoints points;
    for (const auto& match : keyed_point_re().find_all(map_data_js)) {
        const std::string_view key = match.groups[1].value_or("");
        base::Json* bucket = key == "saltrock"    ? &points.saltrock
                             : key == "mudwallow" ? &points.mudwallow
                             : key == "gastro"    ? &points.gastro
                                                  : nullptr;
        if (bucket == nullptr) continue;
        const auto uex = number(match.groups[2]);
        const auto uey = number(match.groups[3]);
        if (!uex || !uey) continue;
        bucket->push_back(point_record("", *uey, *uex));
    }
    return points;
}

base::Json parse_zone_body(std::string_view body) {
    base::Json items = base::Json::array();
    for (const auto& match : circle_re().find_all(body)) {
        const auto cx = number(match.groups[1]);
        const auto cy = number(match.groups[2]);
        const auto r = number(match.groups[3]);
        if (!cx || !cy || !r) continue;
        items.push_back(circle_item(std::string(match.groups[4].value_or("")), canvas_x(*cy), canvas_y(*cx),
                                    canvas_radius_m(*r)));
    }
    for (const auto& match : polygon_re().find_all(body)) {
        std::vector<std::vector<double>> points;
        for (const auto token : split_white_space(match.groups[1].value_or(""))) {
            const auto comma = token.find(',');
            if (comma == std::string_view::npos) continue;
            const auto a = base::parse_f64(token.substr(0, comma));
            const auto b = base::parse_f64(token.substr(comma + 1));
            if (!a || !b) continue;
            points.push_back({canvas_x(*b), canvas_y(*a)});
        }
        if (points.empty()) continue;
        items.push_back(polygon_item(std::string(match.groups[2].value_or("")), std::move(points)));
    }
    return items;
}

ZoneLists parse_zone_blocks(std::string_view map_data_js) {
    ZoneLists zones;
    for (const auto& match : zone_block_re().find_all(map_data_js)) {
        const std::string_view name = match.groups[1].value_or("");
        std::optional<base::Json>* slot = name == "sanctuary"   ? &zones.sanctuary
                                          : name == "migration" ? &zones.migration
                                          : name == "patrol"    ? &zones.patrol
                                                                : nullptr;
        if (slot == nullptr) continue;
        *slot = parse_zone_body(match.groups[2].value_or(""));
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

std::optional<base::Json> data1_record(const base::RegexMatch& match) {
    const std::string_view label = base::trim_unicode(match.groups[2].value_or(""));
    if (!label.empty() && label.front() == ':') return std::nullopt;
    const auto x = number(match.groups[3]);
    const auto y = number(match.groups[4]);
    if (!x || !y) return std::nullopt;
    return point_record(std::string(label), *x * 1000, *y * 1000);
}

base::Json collect_data1_records(std::string_view data1, std::string_view kind) {
    base::Json records = base::Json::array();
    for (const auto& match : text_record_re().find_all(data1)) {
        if (match.groups[1].value_or("") != kind) continue;
        if (auto record = data1_record(match)) records.push_back(std::move(*record));
    }
    return records;
}

void finish_migration_feature(base::Json& items, std::optional<MigrationShape>& shape,
                              std::vector<std::vector<double>>& points) {
    if (shape) {
        if (shape->kind == "line" || shape->kind == "path") {
            if (points.size() > 1 && points.back() == points.front()) points.pop_back();
            if (points.size() > 2) items.push_back(polygon_item(shape->label, points));
        } else if (shape->kind == "circle" && !points.empty()) {
            const auto& first = points.front();
            const double x = first.size() > 0 ? first[0] : 0.0;
            const double y = first.size() > 1 ? first[1] : 0.0;
            if (first.size() > 2 && first[2] * 10 > 0) {
                items.push_back(circle_item(shape->label, x, y, first[2] * 10));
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
    std::vector<std::vector<double>> points;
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
            points.push_back({*a * 1000, *b * 1000, c});
        } else {
            points.push_back({*a * 1000, *b * 1000});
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

void append_unmatched_migration(base::Json& items, const base::Json& candidates) {
    std::unordered_set<std::string> keys;
    for (const auto& item : items) keys.insert(migration_label_key(item));
    for (const auto& candidate : candidates) {
        if (!keys.contains(migration_label_key(candidate))) items.push_back(candidate);
    }
}

base::Json build_poi_cache_from(const MapDataTexts& texts) {
    PoiLayers layers;
    KeyedPoints keyed = parse_keyed_points(texts.map_data_js);
    ZoneLists zones = parse_zone_blocks(texts.map_data_js);
    layers.food = parse_food_zones(texts.spawn_zones_js);
    layers.water = collect_data1_records(texts.data1_txt, "water");
    layers.region = collect_data1_records(texts.data1_txt, "area");
    layers.landmark = collect_data1_records(texts.data1_txt, "land");
    base::Json migration = zones.migration.value_or(base::Json::array());
    append_unmatched_migration(migration, parse_migration_section(texts.data1_txt));
    layers.saltlick = std::move(keyed.saltrock);
    layers.mudwallow = std::move(keyed.mudwallow);
    layers.gastrolith = std::move(keyed.gastro);
    layers.sanctuary = zones.sanctuary.value_or(base::Json::array());
    layers.migration = std::move(migration);
    layers.patrol = zones.patrol.value_or(base::Json::array());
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
