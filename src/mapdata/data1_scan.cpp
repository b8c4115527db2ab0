/*
 * Finds the next text record by trying one line start after another for a header line with kind
 * and name, followed by a line that begins with two numbers, each ended by a comma; the views it
 * returns point into the caller's text, which must outlive them.
 */
#include "mapdata/data1_scan.hpp"

#include <array>

#include "mapdata/pattern_scan.hpp"

namespace thevorn_overlay_lib::mapdata::scan {
namespace {

constexpr std::array<std::string_view, 3> kKinds = {"water", "area", "land"};

}  // namespace

std::optional<TextRecordMatch> next_text_record(std::string_view text, std::size_t from) {
    for (std::size_t start = line_start_from(text, from); start != kNoMatch; start = line_start_from(text, start + 1)) {
        const std::size_t kind_at = literal_end(text, start, "text\t");
        if (kind_at == kNoMatch) continue;
        std::string_view kind;
        std::size_t pos = kNoMatch;
        for (const auto candidate : kKinds) {
            pos = literal_end(text, kind_at, candidate);
            if (pos != kNoMatch) {
                kind = text.substr(kind_at, candidate.size());
                break;
            }
        }
        // `pos` is still kNoMatch if no kind fitted. The chain relies on the helpers passing
        // kNoMatch through, here and for the numbers below, where only `end` is tested.
        const std::size_t name = literal_end(text, pos, "\t");
        if (name == kNoMatch) continue;
        // The greedy name runs to the first tab or line feed; the rest of its line is skipped.
        std::size_t name_end = name;
        while (name_end < text.size() && text[name_end] != '\t' && text[name_end] != '\n') ++name_end;
        if (name_end == name) continue;
        const std::size_t newline = text.find('\n', name_end);
        if (newline == std::string_view::npos) return std::nullopt;  // no line follows this one or any later one
        const std::size_t x = newline + 1;
        const std::size_t x_end = number_end(text, x);
        const std::size_t y = literal_end(text, x_end, ",");
        const std::size_t y_end = number_end(text, y);
        const std::size_t end = literal_end(text, y_end, ",");
        if (end == kNoMatch) continue;
        // For "text", tab, "water", tab, "Lake", line feed, "10,20," from offset 0, the name
        // starts at 11, x at 16 and y at 19, and `end` is 22, just past the second comma.
        return TextRecordMatch{kind, text.substr(name, name_end - name), text.substr(x, x_end - x),
                               text.substr(y, y_end - y), end};
    }
    return std::nullopt;
}

}  // namespace thevorn_overlay_lib::mapdata::scan
