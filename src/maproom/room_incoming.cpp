/*
 * Untrusted JSON from the room socket becomes typed records here, in two stages: the frame is
 * parsed under a depth limit, then member readers pick out values and report a wrong kind as
 * absent. The record readers build on those member readers and turn world coordinates into pixels
 * of the basemap passed in. They touch no shared state, so a batch can be read in full before
 * put_room_overlays merges it into the room.
 */
#include "maproom/room_incoming.hpp"

#include "base/text.hpp"
#include "maproom/room_coordinates.hpp"

namespace thevorn_overlay_lib::maproom {
namespace {

constexpr std::size_t kMaxFrameDepth = 128;

// Relies on next_scalar moving `pos` past one whole code point, so the cut cannot split a
// multi-byte character. With the limit of 1,000, a text of 1,001 two-byte letters is cut at byte
// 2,000, while one of exactly 1,000 comes back whole.
std::string cut_to_code_points(const std::string& text) {
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size() && count < kMaxTextCodePoints) {
        base::next_scalar(text, pos);
        ++count;
    }
    return pos >= text.size() ? text : text.substr(0, pos);
}

}  // namespace

std::optional<base::Json> parse_room_frame(std::string_view text) {
    bool too_deep = false;
    const base::Json::parser_callback_t limit = [&too_deep](int depth, base::Json::parse_event_t event,
                                                              base::Json&) {
        // Depth is counted from 0 at the outermost container, so the 128th nested level arrives as
        // 127 and passes, and the 129th arrives as 128 and is refused.
        if ((event == base::Json::parse_event_t::object_start || event == base::Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= kMaxFrameDepth) {
            too_deep = true;
            return false;
        }
        // After the limit is hit every later event is turned down too, so the parser stops
        // building values for the rest of the text.
        return !too_deep;
    };
    base::Json value = base::Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
    // With exceptions off, malformed text yields a discarded value. That is not JSON null: a frame
    // holding just `null` is still returned.
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> room_text(const base::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return cut_to_code_points(found->get_ref<const std::string&>());
}

// Integers are converted to double; a quoted number such as "12" counts as absent.
std::optional<double> room_number(const base::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<bool> room_boolean(const base::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

// True even when the member is null or of the wrong kind, unlike the readers above. Callers use it
// to choose between two keys by presence alone.
bool has_member(const base::Json& object, std::string_view key) {
    return object.is_object() && object.find(key) != object.end();
}

std::optional<std::string> room_color(const base::Json& object, std::string_view key) {
    auto text = room_text(object, key);
    // The size test comes first, so the indexing below stays in range. "#12aBcF" passes, "#fff"
    // does not.
    if (!text || text->size() != 7 || (*text)[0] != '#') return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i) {
        if (!base::is_ascii_hex_digit((*text)[i])) return std::nullopt;
    }
    return text;
}

std::optional<MaproomMark> read_room_mark(overlay_core::MapSource source, const base::Json& value) {
    auto id = room_text(value, "id");
    if (!id || id->empty()) return std::nullopt;
    MaproomMark mark;
    mark.id = std::move(*id);
    // The fallback of 0 is a world coordinate, so a mark without a position lands on the pixel of
    // world point 0/0, not in the image's corner.
    const auto px = room_px_from_world(source, room_number(value, "lat").value_or(0.0),
                                       room_number(value, "long").value_or(0.0));
    mark.px = px.px;
    mark.py = px.py;
    mark.label = room_text(value, "label");
    // A profile's marks name their profile where a member's name would stand.
    mark.ownerName = has_member(value, "ownerName") ? room_text(value, "ownerName") : room_text(value, "profileName");
    mark.playerId = room_text(value, "playerId");
    mark.ownerDiscordId = room_text(value, "ownerDiscordId");
    mark.profileId = room_text(value, "profileId");
    return mark;
}

std::optional<MaproomNote> read_room_note(overlay_core::MapSource source, const base::Json& value) {
    auto id = room_text(value, "id");
    const auto lat = room_number(value, "lat");
    const auto lon = room_number(value, "long");
    if (!id || !lat || !lon) return std::nullopt;
    MaproomNote note;
    note.id = std::move(*id);
    const auto px = room_px_from_world(source, *lat, *lon);
    note.px = px.px;
    note.py = px.py;
    note.text = room_text(value, "text").value_or("");
    note.playerId = room_text(value, "playerId");
    note.ownerDiscordId = room_text(value, "ownerDiscordId");
    note.profileId = room_text(value, "profileId");
    return note;
}

std::optional<MaproomLine> read_room_line(overlay_core::MapSource source, const base::Json& value) {
    auto id = room_text(value, "id");
    if (!id || !value.is_object()) return std::nullopt;
    const auto points = value.find("points");
    if (points == value.end() || !points->is_array()) return std::nullopt;
    MaproomLine line;
    line.id = std::move(*id);
    for (const auto& point : *points) {
        // Counts points kept, not elements seen, so unusable ones do not use up the limit. A
        // skipped point leaves its neighbours joined directly.
        if (line.points.size() >= kMaxLinePoints) break;
        if (auto px = px_from_latlong_json(source, point)) line.points.push_back(*px);
    }
    if (line.points.size() < 2) return std::nullopt;
    line.color = room_color(value, "color");
    line.playerId = room_text(value, "playerId");
    line.ownerDiscordId = room_text(value, "ownerDiscordId");
    line.profileId = room_text(value, "profileId");
    return line;
}

MaproomPlayer read_room_player(overlay_core::MapSource source, const base::Json& value) {
    MaproomPlayer player;
    // An "id" that is present but not a string gives an empty id; "playerId" is not tried then.
    player.id = (has_member(value, "id") ? room_text(value, "id") : room_text(value, "playerId")).value_or("");
    player.name = room_text(value, "name").value_or("?");
    player.color = room_color(value, "color");
    const auto lat = room_number(value, "lat");
    const auto lon = room_number(value, "long");
    // A position is set as a pair: with one coordinate missing, both pixels keep their initial
    // state.
    if (lat && lon) {
        const auto px = room_px_from_world(source, *lat, *lon);
        player.px = px.px;
        player.py = px.py;
    }
    player.dinosaur = room_text(value, "dinosaur");
    player.lastUpdate = room_number(value, "lastUpdate");
    return player;
}

RoomOverlays read_room_overlays(overlay_core::MapSource source, const base::Json& message) {
    RoomOverlays out;
    if (!message.is_object()) return out;
    // A missing key, a non-array and an empty array all leave the list empty, so the result cannot
    // tell them apart. A refused item is skipped without affecting the others.
    auto each = [&](std::string_view key, auto&& read) {
        const auto found = message.find(key);
        if (found == message.end() || !found->is_array()) return;
        for (const auto& item : *found) read(item);
    };
    each("marks", [&](const base::Json& item) {
        if (auto mark = read_room_mark(source, item)) out.marks.push_back(std::move(*mark));
    });
    each("notes", [&](const base::Json& item) {
        if (auto note = read_room_note(source, item)) out.notes.push_back(std::move(*note));
    });
    each("lines", [&](const base::Json& item) {
        if (auto line = read_room_line(source, item)) out.lines.push_back(std::move(*line));
    });
    return out;
}

// Takes no lock itself, so the caller must hold whatever guards `state`. The overlays come by
// value so that their items can be moved out.
void put_room_overlays(MaproomState& state, RoomOverlays overlays) {
    for (auto& mark : overlays.marks) put_room_item(state.marks, std::move(mark), kMaxMarks);
    for (auto& note : overlays.notes) put_room_item(state.notes, std::move(note), kMaxNotes);
    for (auto& line : overlays.lines) put_room_item(state.lines, std::move(line), kMaxLines);
}

// Order, duplicates and empty strings are kept.
std::vector<std::string> read_id_list(const base::Json& message, std::string_view key) {
    std::vector<std::string> ids;
    if (!message.is_object()) return ids;
    const auto found = message.find(key);
    if (found == message.end() || !found->is_array()) return ids;
    for (const auto& item : *found) {
        if (item.is_string()) ids.push_back(item.get<std::string>());
    }
    return ids;
}

}  // namespace thevorn_overlay_lib::maproom
