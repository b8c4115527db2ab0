#include "store/waypoints.hpp"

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

template <class J>
J optional_text(const std::optional<std::string>& text) {
    return text ? J(*text) : J(nullptr);
}

}  // namespace

std::string new_waypoint_id() { return base::prefixed_id("wp_"); }

Waypoint Waypoint::create(std::string name, double x, double y, double z,
                          std::optional<std::string> color) {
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
    std::vector<Waypoint> list;
    if (!document.is_object()) {
        return list;
    }
    auto array = document.find("waypoints");
    if (array == document.end() || !array->is_array()) {
        return list;
    }
    for (const auto& element : *array) {
        if (auto w = waypoint_from_value(element)) {
            list.push_back(std::move(*w));
        }
    }
    return list;
}

std::vector<Waypoint> load_waypoints() {
    auto document = read_stored_document(waypoints_path(), kWaypointsLogTarget, kElementDepth);
    if (!document) {
        return {};
    }
    return waypoints_from_document(*document);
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

base::Status save_waypoints(std::span<const Waypoint> list) {
    base::Json array = base::Json::array();
    for (const Waypoint& w : list) {
        array.push_back(waypoint_to_value(w));
    }
    base::Json document = base::Json::object();
    document["version"] = 1u;
    document["waypoints"] = std::move(array);
    return write_json_atomic(waypoints_path(), document);
}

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
    auto world = checked_world_from_px(source, px, py);
    if (!world) {
        return base::fail(world.error());
    }
    return Waypoint::create(std::move(name), world->x, world->y, 0.0);
}

}  // namespace thevorn_overlay_lib::store
