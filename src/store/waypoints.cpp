/*
 * Converts waypoints to and from JSON and keeps the list in one file. Loading parses that file,
 * lets the document reader try each element as an object or a positional array, and uses the
 * reader's notes to decide whether the file is moved aside, copied or left alone. Saving and the
 * size check share one document builder, so the check measures the same document that gets stored.
 * A separate key-ordered form serves the answers, optionally with map pixels. Nothing is cached
 * between calls.
 */
#include "store/waypoints.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/ids.hpp"
#include "base/time.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"
#include "store/pixel_points.hpp"
#include "store/stored_document.hpp"

namespace thevorn_overlay_lib::store {
namespace {

constexpr const char* kWaypointsLogTarget = "thevorn_overlay_lib::store";
// Elements of the "waypoints" array sit at depth 2 (root object, array, element).
constexpr int kElementDepth = 2;

// Needs "id", "x" and "y"; the other keys may be absent, but one that is present with a wrong type
// rejects the whole element. {"id": "a", "x": 1, "y": 2} gives an empty name and z 0, while adding
// "z": "5" gives nothing.
std::optional<Waypoint> from_object(const base::Json& value) {
    Waypoint w;
    auto id = value.find("id");
    auto x = value.find("x");
    auto y = value.find("y");
    if (id == value.end() || x == value.end() || y == value.end()) {
        return std::nullopt;
    }
    if (!id->is_string() || !x->is_number() || !y->is_number()) {
        return std::nullopt;
    }
    w.id = id->get<std::string>();
    w.x = x->get<double>();
    w.y = y->get<double>();
    if (auto name = value.find("name"); name != value.end()) {
        if (!name->is_string()) {
            return std::nullopt;
        }
        w.name = name->get<std::string>();
    }
    if (auto z = value.find("z"); z != value.end()) {
        if (!z->is_number()) {
            return std::nullopt;
        }
        w.z = z->get<double>();
    }
    if (auto color = value.find("color"); color != value.end()) {
        if (!read_optional_text(*color, w.color)) {
            return std::nullopt;
        }
    }
    if (auto created = value.find("created"); created != value.end()) {
        if (!read_optional_text(*created, w.created)) {
            return std::nullopt;
        }
    }
    return w;
}

// The order is id, name, x, y, then z, color, created, where only the tail may be cut off: a color
// can't be given without a z. Unlike the object form, the name is required. ["a", "Camp", 10, 20,
// 5] reads as z 5 without color or creation time.
std::optional<Waypoint> from_array(const base::Json& value) {
    if (value.size() < 4 || value.size() > 7) {
        return std::nullopt;
    }
    if (!value[0].is_string() || !value[1].is_string() || !value[2].is_number() ||
        !value[3].is_number()) {
        return std::nullopt;
    }
    Waypoint w;
    w.id = value[0].get<std::string>();
    w.name = value[1].get<std::string>();
    w.x = value[2].get<double>();
    w.y = value[3].get<double>();
    if (value.size() > 4) {
        if (!value[4].is_number()) {
            return std::nullopt;
        }
        w.z = value[4].get<double>();
    }
    if (value.size() > 5 && !read_optional_text(value[5], w.color)) {
        return std::nullopt;
    }
    if (value.size() > 6 && !read_optional_text(value[6], w.created)) {
        return std::nullopt;
    }
    return w;
}

// Must list the same keys that waypoint_to_value writes. A key stored but missing here would count
// as left out, and each load would then copy the file aside.
constexpr std::array<std::string_view, 7> kWaypointKeys{"color", "created", "id", "name", "x", "y", "z"};

// Keeps `waypoint`, noting when its object carried keys that the stored form drops.
void list_push(WaypointsRead& read, const base::Json& element, Waypoint waypoint) {
    // Array elements carry no names, and from_array has already refused entries beyond the
    // seventh, so only objects can hold something extra.
    if (element.is_object()) {
        for (const auto& [key, value] : element.items()) {
            if (std::find(kWaypointKeys.begin(), kWaypointKeys.end(), key) == kWaypointKeys.end()) {
                read.left_out = "keys the reader does not keep";
            }
        }
    }
    read.list.push_back(std::move(waypoint));
}

// J selects the sorted or the ordered JSON type. An absent text becomes null, so both forms always
// carry the key.
template <class J>
J optional_text(const std::optional<std::string>& text) {
    return text ? J(*text) : J(nullptr);
}

}  // namespace

std::string new_waypoint_id() { return base::prefixed_id("wp_"); }

Waypoint Waypoint::create(std::string name, double x, double y, double z,
                          std::optional<std::string> color) {
    // Positional initialisation: the values must follow the order in which Waypoint declares its
    // fields.
    return Waypoint{new_waypoint_id(), std::move(name), x, y, z, std::move(color),
                    base::local_timestamp()};
}

std::filesystem::path waypoints_path() { return roaming_data_dir() / "waypoints.json"; }

std::optional<Waypoint> waypoint_from_value(const base::Json& value) {
    if (value.is_object()) {
        return from_object(value);
    }
    if (value.is_array()) {
        return from_array(value);
    }
    return std::nullopt;
}

std::vector<Waypoint> waypoints_from_document(const base::Json& document) {
    return read_waypoints_document(document).list;
}

WaypointsRead read_waypoints_document(const base::Json& document) {
    WaypointsRead read;
    if (!document.is_object()) {
        read.problem = "not a JSON object";
        return read;
    }
    auto array = document.find("waypoints");
    if (array == document.end() || !array->is_array()) {
        read.problem = "no \"waypoints\" array";
        return read;
    }
    // Set only after both checks passed, so a false `whole` always comes with a `problem`. From
    // here on, losses are noted in `left_out`.
    read.whole = true;
    for (const auto& [key, value] : document.items()) {
        if (key != "version" && key != "waypoints") read.left_out = "members the reader does not keep";
    }
    // Keeps the document's order and does not look for repeated ids. `left_out` holds just the
    // latest reason, which is enough for load_waypoints: it tests for any reason and passes the
    // text on.
    for (const auto& element : *array) {
        if (auto w = waypoint_from_value(element)) {
            list_push(read, element, std::move(*w));
        } else {
            read.left_out = "waypoints that cannot be read";
        }
    }
    return read;
}

std::vector<Waypoint> load_waypoints() {
    const auto path = waypoints_path();
    auto document = read_stored_document(path, kWaypointsLogTarget, kElementDepth);
    if (!document) {
        return {};
    }
    // An empty "waypoints" array still counts as whole, so a file with no waypoints stays where it
    // is.
    WaypointsRead read = read_waypoints_document(*document);
    // Nothing the file holds may be lost with the next save, which writes only the list.
    if (!read.whole) {
        move_stored_document_aside(path, read.problem, kWaypointsLogTarget);
    } else if (!read.left_out.empty()) {
        keep_copy_of_stored_document(path, read.left_out, kWaypointsLogTarget);
    }
    // A member of a local is not moved implicitly on return; without the move the list would be
    // copied.
    return std::move(read.list);
}

base::Json waypoint_to_value(const Waypoint& w) {
    return base::Json{
        {"color", optional_text<base::Json>(w.color)},
        {"created", optional_text<base::Json>(w.created)},
        {"id", w.id},
        {"name", w.name},
        {"x", w.x},
        {"y", w.y},
        {"z", w.z},
    };
}

namespace {

base::Json waypoints_document(std::span<const Waypoint> list) {
    // Starts as an array instead of null, so an empty list is stored as [] and the next load still
    // finds its array.
    base::Json array = base::Json::array();
    for (const Waypoint& w : list) {
        array.push_back(waypoint_to_value(w));
    }
    base::Json document = base::Json::object();
    document["version"] = 1u;
    document["waypoints"] = std::move(array);
    return document;
}

}  // namespace

// Serialises the entire list on each call; a size equal to the limit still fits. save_waypoints
// does not repeat this check, so it belongs before the save.
bool waypoints_fit(std::span<const Waypoint> list) {
    return base::to_pretty_json(waypoints_document(list)).size() <= kStoredDocumentMaxBytes;
}

// The document is built from `list` alone, so callers pass every waypoint to be kept, not just a
// changed one.
base::Status save_waypoints(std::span<const Waypoint> list) {
    return write_json_atomic(waypoints_path(), waypoints_document(list));
}

// The ordered type keeps insertion order, so the order of these assignments is the order of the
// keys in the answer.
base::OrderedJson to_json(const Waypoint& w) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = w.id;
    out["name"] = w.name;
    out["x"] = w.x;
    out["y"] = w.y;
    out["z"] = w.z;
    out["color"] = optional_text<base::OrderedJson>(w.color);
    out["created"] = optional_text<base::OrderedJson>(w.created);
    return out;
}

base::OrderedJson to_json(const Waypoint& w,
                                        const overlay_core::MapCalibration& calibration) {
    base::OrderedJson out = to_json(w);
    const auto pixel = overlay_core::game_to_px(calibration, w.x, w.y);
    out["px"] = pixel.px;
    out["py"] = pixel.py;
    return out;
}

base::Result<Waypoint> waypoint_at_pixel(std::string name, double px, double py,
                                         overlay_core::MapSource source) {
    // Conversion comes before creation, so a refused pixel uses up no identifier and its error
    // reaches the caller unchanged.
    auto world = checked_world_from_px(source, px, py);
    if (!world) {
        return base::fail(world.error());
    }
    return Waypoint::create(std::move(name), world->x, world->y, 0.0);
}

}  // namespace thevorn_overlay_lib::store
