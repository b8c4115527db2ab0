/*
 * Turns two map scripts and a tab-separated text into one set of point and zone lists, and writes
 * that set as the POI cache. Scanners cut the texts into matches, the record functions convert
 * these to numbers and skip pieces they cannot read, and parse_poi_records joins the lists. The
 * same records can leave as a JSON tree, a string or a stream, while the small parse functions
 * give single lists as JSON. The scripts' coordinates are swapped on the way in, the text file's
 * are not. Failures are returned only for reading, writing and the source addresses.
 */
#include "mapdata/map_data_parser.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "mapdata/map_js_scan.hpp"
#include "mapdata/poi_cache_text.hpp"
#include "mapdata/poi_item_json.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace {

// An absent or non-number value gives nullopt, so callers can tell it from a real 0 and choose
// their own default.
std::optional<double> json_number(const base::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Canvas units of the community render to world centimetres.
double canvas_x(double cy) { return (cy / 1003 * 1116 - 607) * 1000; }
// Takes the canvas's horizontal value although it yields the world's y: the axes are swapped. For
// cx = 500 this is (556 - 505) * 1000 = 51000.
double canvas_y(double cx) { return (cx / 1000 * 1112 - 505) * 1000; }
// A length, so it is scaled without an offset, and the last division turns centimetres into
// metres: r = 10 gives 11120 cm, or 111.2 m.
double canvas_radius_m(double r) { return r / 1000 * 1112 * 1000 / 100; }

// Calls `token` with every run of text between white space (Unicode), in order.
template <class Token>
void for_each_white_space_token(std::string_view text, Token token) {
    std::size_t pos = 0;
    // npos means that no run is open. For " 1,2  3,4" the run opens at 1, is handed over at the
    // next space, and the second space finds nothing open, so no empty token is produced.
    std::size_t token_start = std::string_view::npos;
    while (pos < text.size()) {
        // next_scalar moves pos past the character, so its start is kept here for the cut.
        const std::size_t at = pos;
        const char32_t c = base::next_scalar(text, pos);
        if (base::is_unicode_white_space(c)) {
            if (token_start != std::string_view::npos) token(text.substr(token_start, at - token_start));
            token_start = std::string_view::npos;
        } else if (token_start == std::string_view::npos) {
            token_start = at;
        }
    }
    // A run that reaches the end of the text has no white space after it to close it.
    if (token_start != std::string_view::npos) token(text.substr(token_start));
}

// True when the line is empty after trimming white space. Lines that start with a visible ASCII
// character, nearly all of them, are decided without decoding the line.
bool is_blank(std::string_view line) {
    if (!line.empty()) {
        const auto first = static_cast<unsigned char>(line.front());
        // A byte from 0x7F up may begin a multi-byte space, and a space or control byte may be
        // followed by text, so those lines go to the full trim.
        if (first > ' ' && first < 0x7F) return false;
    }
    return base::trim_unicode(line).empty();
}

// The field of `text` between the n-th and the (n+1)-th separator (0-based), or nullopt.
std::optional<std::string_view> field(std::string_view text, char separator, std::size_t n) {
    // For "a\tb\tc" and n = 2 the start moves from 0 to 2 to 4 and the result is "c"; n = 3 gives
    // nullopt. Two separators in a row give an empty field, which is not the same as a missing
    // one.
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
    // The parsers below work on decoded text, so a file with broken UTF-8 is refused as a whole
    // here. The message carries the file name without its folder.
    if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("{}: stream did not contain valid UTF-8", name));
    return bytes;
}

namespace {

// Before a list of records grows past a full block: room for as many as the whole text would
// hold at the rate so far, so that a large file's list is allocated about once instead of copied
// through a chain of doublings, each into fresh memory the system must map page by page.
template <class T>
void reserve_at_rate(std::vector<T>& list, std::size_t consumed, std::size_t total) {
    constexpr std::size_t kFirstGuess = 1024;
    // Acts only when the next push would reallocate anyway, and not before 1024 records, when the
    // rate is still a poor guide. A zero `consumed` would divide by zero. With 1024 records after
    // a tenth of the text, about 1024 * 10 * 1.1 = 11264 are expected, the last factor being spare
    // room.
    if (list.size() != list.capacity() || list.size() < kFirstGuess || consumed == 0) return;
    const double expected = static_cast<double>(list.size()) * static_cast<double>(total) /
                            static_cast<double>(consumed) * 1.1;
    if (expected > static_cast<double>(list.capacity())) list.reserve(static_cast<std::size_t>(expected) + 1);
}

}  // namespace

KeyedPointRecords keyed_point_records(std::string_view map_data_js) {
    KeyedPointRecords points;
    for (auto match = scan::next_keyed_point(map_data_js, 0); match;
         match = scan::next_keyed_point(map_data_js, match->end)) {
        // Points under any other key are passed over. The scan still goes on from the end of the
        // match, so they cost nothing more.
        std::vector<PoiPointRecord>* bucket = match->key == "saltrock"    ? &points.saltrock
                                              : match->key == "mudwallow" ? &points.mudwallow
                                              : match->key == "gastro"    ? &points.gastro
                                                                          : nullptr;
        if (bucket == nullptr) continue;
        const auto uex = base::parse_f64(match->uex);
        const auto uey = base::parse_f64(match->uey);
        if (!uex || !uey) continue;
        reserve_at_rate(*bucket, match->end, map_data_js.size());
        // These points have no label, and the two numbers change places: `uey` becomes x and `uex`
        // becomes y.
        bucket->push_back({"", *uey, *uex});
    }
    return points;
}

// Two passes over the same body, so all circles come before all polygons whatever their order in
// the text. An item with an unreadable number is left out: a circle as a whole, a polygon only by
// that one point.
std::vector<PoiZoneItem> zone_body_records(std::string_view body) {
    std::vector<PoiZoneItem> items;
    for (auto match = scan::next_circle(body, 0); match; match = scan::next_circle(body, match->end)) {
        const auto cx = base::parse_f64(match->cx);
        const auto cy = base::parse_f64(match->cy);
        const auto r = base::parse_f64(match->r);
        if (!cx || !cy || !r) continue;
        // The vertical canvas value gives x and the horizontal one y. A circle at cx = 500, cy = 0
        // with r = 10 becomes x = -607000, y = 51000 and a radius of 111.2 m.
        items.emplace_back(PoiCircle{std::string(match->label), canvas_radius_m(*r), canvas_x(*cy), canvas_y(*cx)});
    }
    for (auto match = scan::next_polygon(body, 0); match; match = scan::next_polygon(body, match->end)) {
        std::vector<PoiXY> points;
        for_each_white_space_token(match->points, [&points](std::string_view token) {
            const auto comma = token.find(',');
            if (comma == std::string_view::npos) return;
            const auto a = base::parse_f64(token.substr(0, comma));
            const auto b = base::parse_f64(token.substr(comma + 1));
            if (!a || !b) return;
            points.push_back({canvas_x(*b), canvas_y(*a)});
        });
        // A polygon without a single readable point is dropped. The number of points is not tested
        // further here.
        if (points.empty()) continue;
        items.emplace_back(PoiPolygon{std::string(match->label), std::move(points)});
    }
    return items;
}

ZoneRecords zone_block_records(std::string_view map_data_js) {
    ZoneRecords zones;
    for (auto match = scan::next_zone_block(map_data_js, 0); match;
         match = scan::next_zone_block(map_data_js, match->end)) {
        // The slot stays unset when a block is absent and holds an empty list when the block is
        // there without items, a difference that parse_zone_blocks passes on. A repeated block
        // replaces the earlier one.
        std::optional<std::vector<PoiZoneItem>>* slot = match->name == "sanctuary"   ? &zones.sanctuary
                                                        : match->name == "migration" ? &zones.migration
                                                        : match->name == "patrol"    ? &zones.patrol
                                                                                     : nullptr;
        if (slot == nullptr) continue;
        *slot = zone_body_records(match->body);
    }
    return zones;
}

std::vector<std::string> config_names(const base::Json& configs) {
    // Order and repeats are kept as found; food_zone_records sorts and removes repeats. A value
    // that is not an array gives an empty list.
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

std::optional<PoiXY> ai_zone_point(const base::Json& point) {
    const auto y = json_number(point, "y");
    const auto x = json_number(point, "x");
    if (!y || !x) return std::nullopt;
    // The script's y becomes the record's x and its x the record's y, as for the other points from
    // the scripts. A point with only one of the two is dropped.
    return PoiXY{*y, *x};
}

std::vector<PoiFoodZone> food_zone_records(std::string_view spawn_zones_js) {
    std::vector<PoiFoodZone> zones;
    // The script is an assignment, and what follows its first '=' is read as JSON. White space is
    // trimmed first so that a closing ";" is the last character and can be removed, since JSON
    // would refuse it.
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
    // Text that cannot be read as an array gives an empty list, not an error.
    if (!parsed || !parsed->is_array()) return zones;

    zones.reserve(parsed->size());
    for (const auto& element : *parsed) {
        // Added before the element is examined, so the result has one zone for each array element,
        // in the same order.
        PoiFoodZone& zone = zones.emplace_back();
        if (!element.is_object()) continue;  // a point at 0, 0 with nothing else
        if (const auto it = element.find("location"); it != element.end()) {
            // Each coordinate falls back to 0 on its own, so a location with one number keeps that
            // number.
            zone.x = json_number(*it, "y").value_or(0.0);
            zone.y = json_number(*it, "x").value_or(0.0);
        }
        if (const auto it = element.find("configs"); it != element.end() && it->is_array()) {
            zone.species = config_names(*it);
        }
        // std::unique removes only neighbouring repeats, so the names must be sorted first. B, A,
        // B becomes A, B, and the label below is then "A, B".
        std::sort(zone.species.begin(), zone.species.end());
        zone.species.erase(std::unique(zone.species.begin(), zone.species.end()), zone.species.end());

        if (const auto it = element.find("points"); it != element.end() && it->is_array()) {
            for (const auto& point : *it) {
                if (auto p = ai_zone_point(point)) zone.points.push_back(*p);
            }
        }

        if (!zone.species.empty()) {
            for (std::size_t i = 0; i < zone.species.size(); ++i) {
                if (i > 0) zone.label += ", ";
                zone.label += zone.species[i];
            }
        } else if (const auto it = element.find("label"); it != element.end() && it->is_string()) {
            zone.label = it->get<std::string>();
        }
    }
    return zones;
}

std::optional<PoiPointRecord> data1_record(const scan::TextRecordMatch& match) {
    const std::string_view label = base::trim_unicode(match.name);
    // A name that starts with ':' has no label text before the colon, and the record is dropped.
    if (!label.empty() && label.front() == ':') return std::nullopt;
    const auto x = base::parse_f64(match.x);
    const auto y = base::parse_f64(match.y);
    if (!x || !y) return std::nullopt;
    // Unlike the scripts' points, x and y keep their places here and are only scaled: 12.5 becomes
    // 12500.
    return PoiPointRecord{std::string(label), *x * 1000, *y * 1000};
}

// All three kinds from one pass, since the matches are the same whichever kind is asked for.
Data1Records data1_records(std::string_view data1) {
    Data1Records records;
    for (auto match = scan::next_text_record(data1, 0); match; match = scan::next_text_record(data1, match->end)) {
        // A kind other than "water" or "area" goes to the land list.
        auto& list = match->kind == "water" ? records.water : match->kind == "area" ? records.area : records.land;
        if (auto record = data1_record(*match)) {
            reserve_at_rate(list, match->end, data1.size());
            list.push_back(std::move(*record));
        }
    }
    return records;
}

// Closes the feature being read, if there is one, and clears both shape and points so that nothing
// carries over into the next. It is called at each new header, at a folder line and at the end of
// the section, and does nothing harmful when no feature is open.
void finish_migration_feature(std::vector<PoiZoneItem>& items, std::optional<MigrationShape>& shape,
                              std::vector<MigrationPoint>& points) {
    if (shape) {
        if (shape->kind == "line" || shape->kind == "path") {
            // Line points carry no third number; the first two decide.
            const auto same_xy = [](const MigrationPoint& a, const MigrationPoint& b) {
                return a[0] == b[0] && a[1] == b[1];
            };
            // A closing point that repeats the first is removed, since the polygon does not need
            // it. Four points with the last equal to the first leave three and make a polygon;
            // three such points leave two and are dropped.
            if (points.size() > 1 && same_xy(points.back(), points.front())) points.pop_back();
            if (points.size() > 2) {
                std::vector<PoiXY> xy;
                xy.reserve(points.size());
                for (const auto& p : points) xy.push_back({p[0], p[1]});
                items.emplace_back(PoiPolygon{std::move(shape->label), std::move(xy)});
            }
        } else if (shape->kind == "circle" && !points.empty()) {
            // A circle uses its first point alone, with the third number as its radius.
            const auto& [x, y, radius] = points.front();
            // A missing or unreadable radius was stored as 0 and drops the circle here, as do a
            // negative one and NaN. A third number of 40 gives a radius of 400.
            if (radius * 10 > 0) items.emplace_back(PoiCircle{std::move(shape->label), radius * 10, x, y});
        }
    }
    shape.reset();
    points.clear();
}

namespace {

struct LineAt {
    std::size_t begin = std::string_view::npos;  // where the line starts; npos: no such line
    std::size_t next = std::string_view::npos;   // where the line after it starts
};

// The first line that is exactly `wanted` (a "\r" before its line break set aside), found with
// the library's search rather than line by line: the section sits at the end of a large file.
LineAt first_line(std::string_view text, std::string_view wanted) {
    for (auto at = text.find(wanted); at != std::string_view::npos; at = text.find(wanted, at + 1)) {
        // A hit counts only at the start of a line and, by the tests below, only if the line ends
        // right after it. "dir\tMigration" within a longer name is passed over and the search goes
        // on one character further.
        if (at != 0 && text[at - 1] != '\n') continue;
        const std::size_t end = at + wanted.size();
        // The last line of the text may lack a line break; the following line then starts at the
        // end of the text, which ends the caller's loop at once.
        if (end == text.size()) return {at, end};
        if (text[end] == '\n') return {at, end + 1};
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return {at, end + 2};
    }
    return {};
}

}  // namespace

std::vector<PoiZoneItem> migration_section_records(std::string_view data1) {
    static constexpr std::string_view kStart = "dir\tMigration";
    static constexpr std::string_view kEnd = "dirEnd\tMigration";
    std::vector<PoiZoneItem> items;
    std::optional<MigrationShape> shape;
    std::vector<MigrationPoint> points;

    // Lines before the first start line are passed over, unless an end line among them ends it all.
    const LineAt start = first_line(data1, kStart);
    if (start.begin == std::string_view::npos) return items;
    if (first_line(data1.substr(0, start.begin), kEnd).begin != std::string_view::npos) return items;
    const std::size_t section_start = start.next;

    std::size_t pos = start.next;
    while (pos < data1.size()) {
        const auto newline = data1.find('\n', pos);
        std::string_view line = data1.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        pos = newline == std::string_view::npos ? data1.size() : newline + 1;
        // The "\r" is removed only as part of a line break, so a last line without "\n" keeps it,
        // in step with first_line.
        if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        // A repeated start line must be caught before the "dir" test below, which would close the
        // feature being read.
        if (line == kStart) continue;
        if (line == kEnd) break;
        if (!line.empty() && line.front() == '#') continue;
        if (is_blank(line)) continue;

        const std::string_view first = line.substr(0, line.find('\t'));
        if (first == "circle" || first == "line" || first == "path") {
            // The rate is measured from the start of the section, because the text before it holds
            // none of these items and would make the estimate far too low.
            reserve_at_rate(items, pos - section_start, data1.size() - section_start);
            // The previous feature ends where the next header begins, so it is stored before the
            // shape is replaced.
            finish_migration_feature(items, shape, points);
            const std::string_view name = base::trim_unicode(field(line, '\t', 2).value_or(""));
            // The label is the third field up to its last colon: "A:B:3" gives "A:B", and a name
            // without a colon is used whole.
            const auto colon = name.rfind(':');
            const std::string_view label =
                colon == std::string_view::npos ? name : base::trim_unicode(name.substr(0, colon));
            // Without a label no shape is opened, and the point lines that follow are skipped
            // until the next header.
            if (!label.empty()) shape = MigrationShape{std::string(first), std::string(label)};
            continue;
        }
        // Any other line whose first field begins with "dir" ends the feature, so later points are
        // not added to it.
        if (first.size() >= 3 && first.starts_with("dir")) {
            finish_migration_feature(items, shape, points);
            continue;
        }
        if (!shape) continue;
        const auto comma = line.find(',');
        // Lines that are not a number pair are skipped one by one and leave the feature open.
        if (comma == std::string_view::npos) continue;
        const auto a = base::parse_f64(base::trim_unicode(line.substr(0, comma)));
        if (!a) continue;
        const auto b = base::parse_f64(base::trim_unicode(field(line, ',', 1).value_or("")));
        if (!b) continue;
        double c = 0.0;
        if (shape->kind == "circle") {
            // Only circles read the third number. A circle line "12.5,-3,40" is stored as 12500,
            // -3000, 40: the radius is left unscaled here and multiplied when the feature is
            // closed.
            if (const auto c_text = field(line, ',', 2)) c = base::parse_f64(base::trim_unicode(*c_text)).value_or(0.0);
        }
        points.push_back({*a * 1000, *b * 1000, c});
    }
    finish_migration_feature(items, shape, points);
    return items;
}

void alnum_lower(std::string_view text, std::string& out) { base::append_alnum_lower(text, out); }

std::string label_key(std::string_view label) {
    std::string key;
    alnum_lower(label, key);
    // The suffix goes before the plural: "plainsmmz" becomes "plains" and then "plain", so it
    // matches a label that reduces to "plain" or "plains". In the other order the "s" would stay.
    if (key.ends_with("mmz")) key.resize(key.size() - 3);
    if (key.ends_with('s')) key.pop_back();
    return key;
}

std::string migration_label_key(const base::Json& item) {
    if (item.is_object()) {
        const auto it = item.find("label");
        if (it != item.end() && it->is_string()) return label_key(it->get_ref<const std::string&>());
    }
    // An item without a text label gets the key of an empty label, so all such items count as the
    // same one.
    return label_key("");
}

namespace {

const std::string& zone_label(const PoiZoneItem& item) {
    // Works for circles and polygons alike because both have a `label`; a further zone type would
    // need one too.
    return std::visit([](const auto& zone) -> const std::string& { return zone.label; }, item);
}

}  // namespace

void append_unmatched_migration(std::vector<PoiZoneItem>& items, std::vector<PoiZoneItem> candidates) {
    std::unordered_set<std::string> keys;
    // Keys come from the items present before the call and are not extended below. Two candidates
    // that share a label are therefore both added when no earlier item has it.
    for (const auto& item : items) keys.insert(label_key(zone_label(item)));
    items.reserve(items.size() + candidates.size());
    for (auto& candidate : candidates) {
        if (!keys.contains(label_key(zone_label(candidate)))) items.push_back(std::move(candidate));
    }
}

void append_unmatched_migration(base::Json& items, base::Json candidates) {
    std::unordered_set<std::string> keys;
    // The same rule as for records, applied to JSON trees; here a candidate without a label is
    // left out if any item lacks one.
    for (const auto& item : items) keys.insert(migration_label_key(item));
    for (auto& candidate : candidates) {
        if (!keys.contains(migration_label_key(candidate))) items.push_back(std::move(candidate));
    }
}

KeyedPoints parse_keyed_points(std::string_view map_data_js) {
    KeyedPointRecords records = keyed_point_records(map_data_js);
    return {poi_json::items(records.saltrock), poi_json::items(records.mudwallow), poi_json::items(records.gastro)};
}

ZoneLists parse_zone_blocks(std::string_view map_data_js) {
    const ZoneRecords records = zone_block_records(map_data_js);
    const auto tree = [](const std::optional<std::vector<PoiZoneItem>>& list) -> std::optional<base::Json> {
        // An absent block stays nullopt and does not turn into an empty array.
        if (!list) return std::nullopt;
        return poi_json::items(*list);
    };
    return {tree(records.sanctuary), tree(records.migration), tree(records.patrol)};
}

base::Json parse_zone_body(std::string_view body) { return poi_json::items(zone_body_records(body)); }

base::Json parse_food_zones(std::string_view spawn_zones_js) {
    return poi_json::items(food_zone_records(spawn_zones_js));
}

base::Json collect_data1_records(std::string_view data1, std::string_view kind) {
    const Data1Records records = data1_records(data1);
    // One pass collects all three kinds and one is kept, so a caller that needs several does
    // better with data1_records. An unknown kind gives an empty array.
    return poi_json::items(kind == "water" ? records.water
                           : kind == "area" ? records.area
                           : kind == "land" ? records.land
                                            : std::vector<PoiPointRecord>{});
}

base::Json parse_migration_section(std::string_view data1) {
    return poi_json::items(migration_section_records(data1));
}

PoiCacheRecords parse_poi_records(const MapDataTexts& texts) {
    PoiCacheRecords layers;
    KeyedPointRecords keyed = keyed_point_records(texts.map_data_js);
    ZoneRecords zones = zone_block_records(texts.map_data_js);
    Data1Records records = data1_records(texts.data1_txt);
    layers.food = food_zone_records(texts.spawn_zones_js);
    layers.water = std::move(records.water);
    layers.region = std::move(records.area);
    layers.landmark = std::move(records.land);
    layers.saltlick = std::move(keyed.saltrock);
    layers.mudwallow = std::move(keyed.mudwallow);
    layers.gastrolith = std::move(keyed.gastro);
    // In the joined set an absent block and an empty one are the same: both give an empty list.
    layers.sanctuary = std::move(zones.sanctuary).value_or(std::vector<PoiZoneItem>{});
    layers.migration = std::move(zones.migration).value_or(std::vector<PoiZoneItem>{});
    // Must follow the line above, since the labels already in the list decide which items of the
    // text file are added. On a shared label the script's zone wins.
    append_unmatched_migration(layers.migration, migration_section_records(texts.data1_txt));
    layers.patrol = std::move(zones.patrol).value_or(std::vector<PoiZoneItem>{});
    return layers;
}

base::Json build_poi_cache_from(const MapDataTexts& texts) { return poi_cache_tree(parse_poi_records(texts)); }

std::string build_poi_cache_text(const MapDataTexts& texts) { return poi_cache_text(parse_poi_records(texts)); }

void write_poi_cache_text(const MapDataTexts& texts, const base::JsonStreamWriter::Sink& sink) {
    write_poi_cache_text(parse_poi_records(texts), sink);
}

base::Status parse_map_data() {
    // All three texts are read before anything is written, so a missing or unreadable file leaves
    // the present cache as it is.
    auto map_data = read_cache_file("map-data.js");
    if (!map_data) return base::fail(map_data.error());
    auto spawn_zones = read_cache_file("map-ai-spawn-zones.js");
    if (!spawn_zones) return base::fail(spawn_zones.error());
    auto data1 = read_cache_file("data_1.txt");
    if (!data1) return base::fail(data1.error());

    // Written from the records, in the stored-file form write_json_atomic would give their tree,
    // piece by piece: the text of large files runs to tens of megabytes.
    const MapDataTexts texts{*map_data, *spawn_zones, *data1};
    // The parsing runs inside this callback, while the file is being written, and `texts` is
    // captured by reference because the call finishes before it goes out of scope.
    if (auto written = base::write_file_atomic_pieces(
            poi_cache_path(), [&texts](const base::ByteSink& sink) { write_poi_cache_text(texts, sink); });
        !written) {
        return written;
    }

    // The sources document follows the cache, so it is not written for a cache that failed to
    // save. A failure from here on is returned with the new cache already in place.
    auto urls = map_urls();
    if (!urls) return base::fail(urls.error());
    const std::string today = base::format_local_time(base::system_clock().wall_now(), "%Y-%m-%d");
    return store::write_json_atomic(sources_path(), build_sources_doc(*urls, today));
}

}  // namespace thevorn_overlay_lib::mapdata
