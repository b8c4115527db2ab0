#pragma once
// The room as the pages see it: members, marks, notes and lines in map pixels of the basemap
// selected when each arrived, the user's own identity, progress and error texts. The published
// form keeps the declared key order; a number that is not finite is written as null.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "store/pixel_points.hpp"

namespace thevorn_overlay_lib::maproom {

using store::MaproomPointPx;

// How much of the platform's data one room may hold: past these the room is re-sent whole to
// every window with each message, so peer data must not grow without end.
inline constexpr std::size_t kMaxPlayers = 256;
inline constexpr std::size_t kMaxMarks = 2000;
inline constexpr std::size_t kMaxNotes = 2000;
inline constexpr std::size_t kMaxLines = 1000;
inline constexpr std::size_t kMaxLinePoints = 2000;
inline constexpr std::size_t kMaxTextCodePoints = 1000;

struct MaproomPlayer {
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::optional<double> px;
    std::optional<double> py;
    std::optional<std::string> dinosaur;
    std::optional<double> lastUpdate;
};

struct MaproomMark {
    std::string id;
    std::optional<std::string> label;
    double px = 0.0;
    double py = 0.0;
    std::optional<std::string> ownerName;
    std::optional<std::string> playerId;
    std::optional<std::string> ownerDiscordId;
    std::optional<std::string> profileId;
};

struct MaproomNote {
    std::string id;
    std::string text;
    double px = 0.0;
    double py = 0.0;
    std::optional<std::string> playerId;
    std::optional<std::string> ownerDiscordId;
    std::optional<std::string> profileId;
};

struct MaproomLine {
    std::string id;
    std::optional<std::string> color;
    std::vector<MaproomPointPx> points;
    std::optional<std::string> playerId;
    std::optional<std::string> ownerDiscordId;
    std::optional<std::string> profileId;
};

struct MaproomState {
    bool connected = false;
    std::optional<std::string> room;
    std::optional<std::string> playerId;
    std::vector<MaproomPlayer> players;
    std::vector<MaproomMark> marks;
    std::vector<MaproomNote> notes;
    std::vector<MaproomLine> lines;
    std::optional<std::string> ownerDiscordId;
    bool allowSavedOverlays = false;
    std::optional<std::string> error;
    std::optional<std::string> status;

    // A deep copy; what a publication or a command's answer carries.
    MaproomState snapshot() const { return *this; }
    // The published form: keys in declaration order, absent texts and numbers as null.
    base::OrderedJson to_json() const;
    // The same as one compact text.
    std::string serialize() const;
};

base::OrderedJson to_json(const MaproomPlayer& player);
base::OrderedJson to_json(const MaproomMark& mark);
base::OrderedJson to_json(const MaproomNote& note);
base::OrderedJson to_json(const MaproomLine& line);

// ---- list operations; the caller holds the room lock ----

// Every item with that id goes; the rest keep their order. Ids are compared as bytes.
template <class Item>
void remove_room_items_by_id(std::vector<Item>& items, const std::string& id) {
    std::erase_if(items, [&](const Item& item) { return item.id == id; });
}

template <class Item>
void remove_room_items_in_list(std::vector<Item>& items, const std::vector<std::string>& ids) {
    std::erase_if(items, [&](const Item& item) {
        for (const auto& id : ids) {
            if (item.id == id) return true;
        }
        return false;
    });
}

// Items that came from no saved profile and belong to `player` (every such item when none).
template <class Item>
void clear_room_items_of_player(std::vector<Item>& items, const std::optional<std::string>& player) {
    std::erase_if(items, [&](const Item& item) {
        if (item.profileId) return false;
        return !player || (item.playerId && *item.playerId == *player);
    });
}

// The user's own lines without profile; a none player matches the lines that have none.
void clear_local_lines_of_player(std::vector<MaproomLine>& lines, const std::optional<std::string>& player);

// Adds or replaces by id (the item moves to the end); a new id past `limit` is dropped.
template <class Item>
void put_room_item(std::vector<Item>& items, Item item, std::size_t limit) {
    remove_room_items_by_id(items, item.id);
    if (items.size() >= limit) return;
    items.push_back(std::move(item));
}

}  // namespace thevorn_overlay_lib::maproom
