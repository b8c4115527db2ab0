// Any UTF-8 text: every scanner of the map-data parser finds exactly the matches of its pattern
// run through RE2 (same groups at the same offsets, same ends), so the fast path never drifts
// from the patterns that define it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "mapdata/data1_scan.hpp"
#include "mapdata/map_data_patterns.hpp"
#include "mapdata/map_js_scan.hpp"

namespace {

using namespace thevorn_overlay_lib::mapdata;

// One match in the form both sides are reduced to, so a hand-written scanner and its RE2 pattern
// can be compared field by field. The groups are views into the input text, which must outlive
// them, and an unset optional marks a group that took no part in the match.
struct Found {
    std::vector<std::optional<std::string_view>> groups;
    std::size_t end = 0;
};

std::vector<Found> by_regex(const base::Regex& re, std::string_view text) {
    std::vector<Found> found;
    for (auto& match : re.find_all(text)) {
        // The first entry is the whole match. The scanner side lists capture groups only, so
        // leaving it in would make the group counts differ on every match.
        match.groups.erase(match.groups.begin());
        found.push_back({std::move(match.groups), match.end});
    }
    return found;
}

template <class Next, class Groups>
std::vector<Found> by_scanner(std::string_view text, Next next, Groups groups) {
    std::vector<Found> found;
    // Each search gets the full text and an offset rather than a shortened view, so ends stay
    // comparable with the pattern's. A match must end past the offset it was searched from, or the
    // loop would find it again forever.
    for (auto match = next(text, 0); match; match = next(text, match->end)) {
        found.push_back({groups(*match), match->end});
    }
    return found;
}

// Same offsets, not only the same bytes: a group found elsewhere is a different match.
bool same_view(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
    // Two absent groups are equal, but an absent one differs from an empty one. "12" at offset 3
    // and "12" at offset 9 differ too, since their data pointers do.
    return a.has_value() == b.has_value() && (!a || (a->data() == b->data() && a->size() == b->size()));
}

void check(const char* what, std::string_view text, const std::vector<Found>& expected,
           const std::vector<Found>& actual) {
    // Comparing the counts first keeps actual[i] in range below, and the loops stop at the first
    // difference.
    bool same = expected.size() == actual.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) {
        same = expected[i].end == actual[i].end && expected[i].groups.size() == actual[i].groups.size();
        for (std::size_t g = 0; same && g < expected[i].groups.size(); ++g) {
            same = same_view(expected[i].groups[g], actual[i].groups[g]);
        }
    }
    if (same) return;
    // Equal counts in this message mean that a group or an end differed.
    std::fprintf(stderr, "%s: scanner found %zu matches, pattern %zu (input %zu bytes)\n", what, actual.size(),
                 expected.size(), text.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!base::is_valid_utf8(text)) return 0;  // the cache reader refuses such files first

    check("keyed points", text, by_regex(keyed_point_re(), text),
          by_scanner(text, scan::next_keyed_point, [](const scan::KeyedPointMatch& m) {
              // Groups are compared by index, so this list, like those below, must follow the
              // order of the pattern's captures.
              return std::vector<std::optional<std::string_view>>{m.key, m.uex, m.uey};
          }));
    check("zone blocks", text, by_regex(zone_block_re(), text),
          by_scanner(text, scan::next_zone_block, [](const scan::ZoneBlockMatch& m) {
              return std::vector<std::optional<std::string_view>>{m.name, m.body};
          }));
    check("circles", text, by_regex(circle_re(), text), by_scanner(text, scan::next_circle, [](const scan::CircleMatch& m) {
              return std::vector<std::optional<std::string_view>>{m.cx, m.cy, m.r, m.label};
          }));
    check("polygons", text, by_regex(polygon_re(), text),
          by_scanner(text, scan::next_polygon, [](const scan::PolygonMatch& m) {
              return std::vector<std::optional<std::string_view>>{m.points, m.label};
          }));
    check("text records", text, by_regex(text_record_re(), text),
          by_scanner(text, scan::next_text_record, [](const scan::TextRecordMatch& m) {
              return std::vector<std::optional<std::string_view>>{m.kind, m.name, m.x, m.y};
          }));
    return 0;
}
