#include "mapdata/map_js_scan.hpp"

#include <array>

#include "mapdata/pattern_scan.hpp"

namespace thevorn_overlay_lib::mapdata::scan {
namespace {

struct Value {
    std::size_t begin = kNoMatch;  // the group
    std::size_t end = kNoMatch;
    std::size_t after = kNoMatch;  // where the pattern goes on
};

// `"(?P<key>[a-z_]+)"` at `pos`.
Value key_value(std::string_view x, std::size_t pos) {
    if (pos >= x.size() || x[pos] != '"') return {};
    std::size_t end = pos + 1;
    while (end < x.size() && ((x[end] >= 'a' && x[end] <= 'z') || x[end] == '_')) ++end;
    if (end == pos + 1 || end >= x.size() || x[end] != '"') return {};
    return {pos + 1, end, end + 1};
}

// `(-?[\d.]+)` at `pos`.
Value number_value(std::string_view x, std::size_t pos) {
    const std::size_t end = number_end(x, pos);
    if (end == kNoMatch) return {};
    return {pos, end, end};
}

// The first entry `"?name"?:\s*VALUE` whose name starts at or after `from`. Its quotes are
// optional and do not change the groups, so an entry is found by its name. A later entry ends
// later, and what follows an entry is matched from a lazy filler, so when the rest of the pattern
// fails after the first entry it fails after every later one: the first entry decides.
template <class ValueAt>
Value first_entry(std::string_view x, std::size_t from, std::string_view name, ValueAt value_at) {
    for (std::size_t at = x.find(name, from); at != std::string_view::npos; at = x.find(name, at + 1)) {
        std::size_t pos = at + name.size();
        if (pos < x.size() && x[pos] == '"') ++pos;
        if (pos >= x.size() || x[pos] != ':') continue;
        const Value value = value_at(x, skip_spaces(x, pos + 1));
        if (value.begin != kNoMatch) return value;
    }
    return {};
}

// The body of one brace pair without braces inside against the keyed-point pattern.
std::optional<KeyedPointMatch> keyed_point_in(std::string_view x) {
    const Value key = first_entry(x, 0, "key", key_value);
    if (key.begin == kNoMatch) return std::nullopt;
    const Value uex = first_entry(x, key.after, "ueX", number_value);
    if (uex.begin == kNoMatch) return std::nullopt;
    const Value uey = first_entry(x, uex.after, "ueY", number_value);
    if (uey.begin == kNoMatch) return std::nullopt;
    return KeyedPointMatch{x.substr(key.begin, key.end - key.begin), x.substr(uex.begin, uex.end - uex.begin),
                           x.substr(uey.begin, uey.end - uey.begin)};
}

constexpr std::array<std::string_view, 3> kZoneNames = {"sanctuary", "migration", "patrol"};

// `\s{2}` at `pos`: its end, or kNoMatch.
std::size_t two_spaces_end(std::string_view text, std::size_t pos) {
    const std::size_t first = space_at(text, pos);
    if (first == 0) return kNoMatch;
    const std::size_t second = space_at(text, pos + first);
    return second == 0 ? kNoMatch : pos + first + second;
}

}  // namespace

std::optional<KeyedPointMatch> next_keyed_point(std::string_view text, std::size_t from) {
    // Nothing in the pattern matches a brace, so a match is one brace pair with no brace inside:
    // the last "{" before the next "}".
    while (from < text.size()) {
        std::size_t open = text.find('{', from);
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        open += text.substr(open, close - open).rfind('{');
        if (auto match = keyed_point_in(text.substr(open + 1, close - open - 1))) {
            match->end = close + 1;
            return match;
        }
        from = close + 1;
    }
    return std::nullopt;
}

std::optional<ZoneBlockMatch> next_zone_block(std::string_view text, std::size_t from) {
    for (std::size_t start = line_start_from(text, from); start != kNoMatch;
         start = line_start_from(text, start + 1)) {
        const std::size_t name_at = two_spaces_end(text, start);
        if (name_at == kNoMatch) continue;
        std::string_view name;
        std::size_t pos = kNoMatch;
        for (const auto candidate : kZoneNames) {
            pos = literal_end(text, name_at, candidate);
            if (pos != kNoMatch) {
                name = text.substr(name_at, candidate.size());
                break;
            }
        }
        pos = literal_end(text, skip_spaces(text, literal_end(text, pos, ":")), "{");
        if (pos == kNoMatch) continue;
        const std::size_t body = pos;
        // The lazy body ends at the first closing line; without one no later block closes either.
        for (std::size_t line = line_start_from(text, body); line != kNoMatch; line = line_start_from(text, line + 1)) {
            const std::size_t end = literal_end(text, two_spaces_end(text, line), "},");
            if (end != kNoMatch) return ZoneBlockMatch{name, text.substr(body, line - body), end};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<CircleMatch> next_circle(std::string_view body, std::size_t from) {
    for (std::size_t open = body.find('{', from); open != std::string_view::npos; open = body.find('{', open + 1)) {
        std::size_t pos = skip_spaces(body, literal_end(body, skip_spaces(body, open + 1), "type:"));
        pos = skip_spaces(body, literal_end(body, pos, R"("circle",)"));
        const std::size_t cx = skip_spaces(body, literal_end(body, pos, "cx:"));
        const std::size_t cx_end = number_end(body, cx);
        const std::size_t cy = skip_spaces(body, literal_end(body, skip_spaces(body, literal_end(body, cx_end, ",")), "cy:"));
        const std::size_t cy_end = number_end(body, cy);
        const std::size_t r = skip_spaces(body, literal_end(body, skip_spaces(body, literal_end(body, cy_end, ",")), "r:"));
        const std::size_t r_end = number_end(body, r);
        pos = skip_spaces(body, literal_end(body, skip_spaces(body, literal_end(body, r_end, ",")), "label:"));
        const std::size_t label = literal_end(body, pos, "\"");
        if (label == kNoMatch) continue;
        // Every later match would need a closing quote after this one.
        const std::size_t label_end = body.find('"', label);
        if (label_end == std::string_view::npos) return std::nullopt;
        return CircleMatch{body.substr(cx, cx_end - cx), body.substr(cy, cy_end - cy), body.substr(r, r_end - r),
                           body.substr(label, label_end - label), label_end + 1};
    }
    return std::nullopt;
}

std::optional<PolygonMatch> next_polygon(std::string_view body, std::size_t from) {
    for (std::size_t open = body.find('{', from); open != std::string_view::npos; open = body.find('{', open + 1)) {
        std::size_t pos = skip_spaces(body, literal_end(body, skip_spaces(body, open + 1), "type:"));
        pos = skip_spaces(body, literal_end(body, pos, R"("polygon",)"));
        const std::size_t points = literal_end(body, skip_spaces(body, literal_end(body, pos, "points:")), "\"");
        if (points == kNoMatch) continue;
        const std::size_t points_end = body.find('"', points);
        if (points_end == std::string_view::npos) return std::nullopt;
        if (points_end == points) continue;
        pos = skip_spaces(body, literal_end(body, points_end, "\","));
        const std::size_t label = literal_end(body, skip_spaces(body, literal_end(body, pos, "label:")), "\"");
        if (label == kNoMatch) continue;
        const std::size_t label_end = body.find('"', label);
        if (label_end == std::string_view::npos) return std::nullopt;
        return PolygonMatch{body.substr(points, points_end - points), body.substr(label, label_end - label),
                            label_end + 1};
    }
    return std::nullopt;
}

}  // namespace thevorn_overlay_lib::mapdata::scan
