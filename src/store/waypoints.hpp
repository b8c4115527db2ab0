#pragma once
// Named points of the game world: the record, new identifiers, the "waypoints.json" document
// (lenient reader, sorted-key writer) and the answer forms the pages receive.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "overlay_core/calibration.hpp"

namespace thevorn_overlay_lib::store {

struct Waypoint {
    std::string id;
    std::string name;
    double x = 0.0;  // world centimetres
    double y = 0.0;
    double z = 0.0;
    std::optional<std::string> color;
    std::optional<std::string> created;  // local time with its UTC offset

    // A new waypoint: "wp_" + 8 hex digits, created = local_timestamp(), no check of the
    // coordinates (callers converting pixels use waypoint_at_pixel).
    static Waypoint create(std::string name, double x, double y, double z,
                           std::optional<std::string> color = std::nullopt);
};

std::string new_waypoint_id();

// "waypoints.json" in the roaming data folder.
std::filesystem::path waypoints_path();

// The stored list; missing or unusable content gives what could be read (possibly nothing).
// An existing file that cannot be parsed, or whose document has no "waypoints" array, is moved
// aside; one read in part (elements skipped, keys or members the stored form drops) is copied
// aside and left in place.
std::vector<Waypoint> load_waypoints();

// What a parsed document holds for the list.
struct WaypointsRead {
    std::vector<Waypoint> list;
    bool whole = false;     // an object with a "waypoints" array
    std::string problem;    // why not, when it is not
    std::string left_out;   // what the list leaves out of the document, when anything
};
WaypointsRead read_waypoints_document(const base::Json& document);
// The list held by a parsed document ({"waypoints": [...]}); invalid elements are skipped.
std::vector<Waypoint> waypoints_from_document(const base::Json& document);
// One element in the object or positional-array form.
std::optional<Waypoint> waypoint_from_value(const base::Json& value);

base::Status save_waypoints(std::span<const Waypoint> list);

// The answer to a change after which "waypoints.json" would be larger than a stored document may
// be (the next start would set every waypoint aside): the change is refused instead.
inline constexpr const char* kWaypointsTooLargeError = "too-large";
// Whether the stored document of `list` stays within kStoredDocumentMaxBytes.
bool waypoints_fit(std::span<const Waypoint> list);

// Stored form: all seven keys sorted, absent texts as null, numbers as floats.
base::Json waypoint_to_value(const Waypoint& waypoint);
// Answer form: keys in field order "id", "name", "x", "y", "z", "color", "created".
base::OrderedJson to_json(const Waypoint& waypoint);
// Answer form followed by "px" and "py" on the given calibration (unrounded, unclamped).
base::OrderedJson to_json(const Waypoint& waypoint,
                                        const overlay_core::MapCalibration& calibration);

// A new waypoint at a map pixel of the given source, z 0. Fails with "invalid-point" when the
// pixel or the converted world point is not finite, since such a value cannot be stored.
base::Result<Waypoint> waypoint_at_pixel(std::string name, double px, double py,
                                         overlay_core::MapSource source);

}  // namespace thevorn_overlay_lib::store
