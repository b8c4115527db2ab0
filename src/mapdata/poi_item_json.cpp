#include "mapdata/poi_item_json.hpp"

#include <utility>

namespace thevorn_overlay_lib::mapdata::poi_json {
namespace {

// Members are added in ascending key order, so each lands at the end of the map at once.
template <class Value>
void add(base::Json::object_t& object, const char* key, Value&& value) {
    object.emplace_hint(object.end(), key, std::forward<Value>(value));
}

}  // namespace

base::Json point_record(std::string label, double x, double y) {
    base::Json item(base::Json::value_t::object);
    auto& object = item.get_ref<base::Json::object_t&>();
    add(object, "label", std::move(label));
    add(object, "x", x);
    add(object, "y", y);
    return item;
}

base::Json circle_item(std::string label, double x, double y, double radius_m) {
    base::Json item(base::Json::value_t::object);
    auto& object = item.get_ref<base::Json::object_t&>();
    add(object, "label", std::move(label));
    add(object, "radius_m", radius_m);
    add(object, "shape", "circle");
    add(object, "x", x);
    add(object, "y", y);
    return item;
}

base::Json polygon_item(std::string label, base::Json points) {
    base::Json item(base::Json::value_t::object);
    auto& object = item.get_ref<base::Json::object_t&>();
    add(object, "label", std::move(label));
    add(object, "points", std::move(points));
    add(object, "shape", "polygon");
    return item;
}

base::Json number_array(double a, double b) {
    base::Json array(base::Json::value_t::array);
    auto& values = array.get_ref<base::Json::array_t&>();
    values.reserve(2);
    values.emplace_back(a);
    values.emplace_back(b);
    return array;
}

base::Json number_array(double a, double b, double c) {
    base::Json array(base::Json::value_t::array);
    auto& values = array.get_ref<base::Json::array_t&>();
    values.reserve(3);
    values.emplace_back(a);
    values.emplace_back(b);
    values.emplace_back(c);
    return array;
}

}  // namespace thevorn_overlay_lib::mapdata::poi_json
