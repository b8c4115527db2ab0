#pragma once
// The platform's room messages as read: the frame itself (any JSON, at most 128 levels deep)
// and the marks, notes, lines and players it carries, converted to map pixels of the basemap
// selected at that moment. Members are read leniently: a member of the wrong JSON kind counts as
// absent. Texts are cut to 1,000 code points and colours kept only as "#" and six hex digits,
// since pages put them into styles.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "maproom/room_records.hpp"
#include "overlay_core/map_source.hpp"

namespace thevorn_overlay_lib::maproom {

// The frame's JSON value; none for malformed JSON, trailing characters or nesting past 128.
std::optional<base::Json> parse_room_frame(std::string_view text);

// Member readers of the lenient rule.
std::optional<std::string> room_text(const base::Json& object, std::string_view key);
std::optional<double> room_number(const base::Json& object, std::string_view key);
std::optional<bool> room_boolean(const base::Json& object, std::string_view key);
bool has_member(const base::Json& object, std::string_view key);
// "#rrggbb" (either case) as it came; anything else none.
std::optional<std::string> room_color(const base::Json& object, std::string_view key);

// A mark needs a non-empty "id"; a missing coordinate counts as 0.
std::optional<MaproomMark> read_room_mark(overlay_core::MapSource source, const base::Json& value);
// A note needs an "id" (may be empty) and both coordinates.
std::optional<MaproomNote> read_room_note(overlay_core::MapSource source, const base::Json& value);
// A line needs an "id" and at least two usable points (at most 2,000 are kept).
std::optional<MaproomLine> read_room_line(overlay_core::MapSource source, const base::Json& value);
// Never refused: the id may come out empty, the caller decides.
MaproomPlayer read_room_player(overlay_core::MapSource source, const base::Json& value);

struct RoomOverlays {
    std::vector<MaproomMark> marks;
    std::vector<MaproomNote> notes;
    std::vector<MaproomLine> lines;
};
// The arrays "marks", "notes" and "lines" of a message, in that order, items that pass.
RoomOverlays read_room_overlays(overlay_core::MapSource source, const base::Json& message);
// Adds each item to the room's lists, replacing by id, within the list bounds.
void put_room_overlays(MaproomState& state, RoomOverlays overlays);

// The text elements of the array `key`; empty for a missing member or one that is no array.
std::vector<std::string> read_id_list(const base::Json& message, std::string_view key);

}  // namespace thevorn_overlay_lib::maproom
