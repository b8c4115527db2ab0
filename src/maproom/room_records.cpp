/*
 * Turns the room record into the JSON that the pages receive. MaproomState::to_json writes the
 * single values itself and hands each list to list_json, which calls the to_json overload of the
 * item type; serialize makes one compact text of the result. Absent values go through text_or_null
 * and number_or_null, so a key is written even when its value is missing. Nothing here takes a
 * lock, so the state must not change during the call.
 */
#include "maproom/room_records.hpp"

#include <cmath>

namespace thevorn_overlay_lib::maproom {
namespace {

base::OrderedJson text_or_null(const std::optional<std::string>& text) {
    return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

base::OrderedJson number_or_null(std::optional<double> value) {
    // Presence is tested before the value is read, since reading an empty optional is undefined.
    // An infinite or NaN value ends as null, like an absent one.
    return value && std::isfinite(*value) ? base::OrderedJson(*value) : base::OrderedJson(nullptr);
}

// The explicit optional picks the overload above; passing the bare double would make this function
// call itself without end.
base::OrderedJson number_or_null(double value) { return number_or_null(std::optional<double>(value)); }

template <class Item>
base::OrderedJson list_json(const std::vector<Item>& items) {
    auto out = base::OrderedJson::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

}  // namespace

base::OrderedJson to_json(const MaproomPlayer& player) {
    base::OrderedJson out = base::OrderedJson::object();
    // OrderedJson keeps the order of insertion, so the order of these assignments is the published
    // key order, here and in the functions below.
    out["id"] = player.id;
    out["name"] = player.name;
    out["color"] = text_or_null(player.color);
    out["px"] = number_or_null(player.px);
    out["py"] = number_or_null(player.py);
    out["dinosaur"] = text_or_null(player.dinosaur);
    out["lastUpdate"] = number_or_null(player.lastUpdate);
    return out;
}

base::OrderedJson to_json(const MaproomMark& mark) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = mark.id;
    out["label"] = text_or_null(mark.label);
    out["px"] = number_or_null(mark.px);
    out["py"] = number_or_null(mark.py);
    out["ownerName"] = text_or_null(mark.ownerName);
    out["playerId"] = text_or_null(mark.playerId);
    out["ownerDiscordId"] = text_or_null(mark.ownerDiscordId);
    out["profileId"] = text_or_null(mark.profileId);
    return out;
}

base::OrderedJson to_json(const MaproomNote& note) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = note.id;
    out["text"] = note.text;
    out["px"] = number_or_null(note.px);
    out["py"] = number_or_null(note.py);
    out["playerId"] = text_or_null(note.playerId);
    out["ownerDiscordId"] = text_or_null(note.ownerDiscordId);
    out["profileId"] = text_or_null(note.profileId);
    return out;
}

base::OrderedJson to_json(const MaproomLine& line) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = line.id;
    out["color"] = text_or_null(line.color);
    // A line without points gives an empty array, not null.
    auto points = base::OrderedJson::array();
    for (const auto& point : line.points) {
        base::OrderedJson p = base::OrderedJson::object();
        p["px"] = number_or_null(point.px);
        p["py"] = number_or_null(point.py);
        points.push_back(std::move(p));
    }
    out["points"] = std::move(points);
    out["playerId"] = text_or_null(line.playerId);
    out["ownerDiscordId"] = text_or_null(line.ownerDiscordId);
    out["profileId"] = text_or_null(line.profileId);
    return out;
}

base::OrderedJson MaproomState::to_json() const {
    base::OrderedJson out = base::OrderedJson::object();
    out["connected"] = connected;
    out["room"] = text_or_null(room);
    out["playerId"] = text_or_null(playerId);
    // Inside the class the name to_json finds the member and hides the free overloads; list_json
    // stands outside and reaches them.
    out["players"] = list_json(players);
    out["marks"] = list_json(marks);
    out["notes"] = list_json(notes);
    out["lines"] = list_json(lines);
    out["ownerDiscordId"] = text_or_null(ownerDiscordId);
    out["allowSavedOverlays"] = allowSavedOverlays;
    out["error"] = text_or_null(error);
    out["status"] = text_or_null(status);
    return out;
}

std::string MaproomState::serialize() const { return base::to_compact_json(to_json()); }

void clear_local_lines_of_player(std::vector<MaproomLine>& lines, const std::optional<std::string>& player) {
    // Two optionals are equal when both are empty or both hold the same text. So a missing player
    // removes only lines without a playerId, whereas clear_room_items_of_player would then remove
    // every line without a profile.
    std::erase_if(lines, [&](const MaproomLine& line) { return !line.profileId && line.playerId == player; });
}

}  // namespace thevorn_overlay_lib::maproom
