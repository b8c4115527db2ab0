/*
 * Builds the cache's items as JSON trees by filling the map or vector inside each value directly.
 * The items overloads turn a vector of records into an array through items_of, which calls the
 * matching item builder for each record. The records are only read and their labels copied, so the
 * caller can go on using them.
 */
#include "mapdata/poi_item_json.hpp"

#include <type_traits>
#include <utility>

namespace thevorn_overlay_lib::mapdata::poi_json {
namespace {

// Members are added in ascending key order, so each lands at the end of the map at once.
template <class Value>
void add(base::Json::object_t& object, const char* key, Value&& value) {
    // The hint makes each insertion cheap while keys ascend. A key out of order would still land
    // in its place, only after a search, and a repeated key would keep its first value.
    object.emplace_hint(object.end(), key, std::forward<Value>(value));
}

}  // namespace

base::Json point_record(std::string label, double x, double y) {
    // The value must start as an object, because get_ref throws when the requested type is not the
    // one held. The reference points into item, so each add changes the value that is returned.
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
    // The array is moved in unchecked, so its [x, y] form is up to the caller; xy_arrays produces
    // it.
    add(object, "points", std::move(points));
    add(object, "shape", "polygon");
    return item;
}

base::Json number_array(double a, double b) {
    base::Json array(base::Json::value_t::array);
    auto& values = array.get_ref<base::Json::array_t&>();
    // Reserving the exact count means one allocation for the elements.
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

namespace {

base::Json xy_arrays(const std::vector<PoiXY>& points) {
    base::Json list(base::Json::value_t::array);
    auto& values = list.get_ref<base::Json::array_t&>();
    values.reserve(points.size());
    // The points (1, 2) and (3, 4) become [[1.0, 2.0], [3.0, 4.0]].
    for (const auto& [x, y] : points) values.push_back(number_array(x, y));
    return list;
}

template <class Record, class Item>
base::Json items_of(const std::vector<Record>& records, Item item) {
    base::Json list(base::Json::value_t::array);
    auto& values = list.get_ref<base::Json::array_t&>();
    values.reserve(records.size());
    // One item per record, in the same order; an empty vector gives an empty array.
    for (const auto& record : records) values.push_back(item(record));
    return list;
}

}  // namespace

base::Json items(const std::vector<PoiPointRecord>& records) {
    return items_of(records, [](const PoiPointRecord& p) { return point_record(p.label, p.x, p.y); });
}

base::Json items(const std::vector<PoiZoneItem>& records) {
    return items_of(records, [](const PoiZoneItem& zone) {
        return std::visit(
            [](const auto& z) {
                // The choice is made at compile time because a circle has no points and a polygon
                // no radius, so a plain if would not compile. Both branches return base::Json, as
                // std::visit needs one result type.
                if constexpr (std::is_same_v<std::decay_t<decltype(z)>, PoiCircle>) {
                    return circle_item(z.label, z.x, z.y, z.radius_m);
                } else {
                    return polygon_item(z.label, xy_arrays(z.points));
                }
            },
            zone);
    });
}

base::Json items(const std::vector<PoiFoodZone>& records) {
    return items_of(records, [](const PoiFoodZone& zone) {
        base::Json item(base::Json::value_t::object);
        auto& object = item.get_ref<base::Json::object_t&>();
        // A food zone carries an outline as well as x and y, which neither item builder above
        // covers, so its members are added here. Keep them in key order.
        add(object, "label", zone.label);
        add(object, "points", xy_arrays(zone.points));
        add(object, "shape", zone.points.empty() ? "point" : "polygon");
        add(object, "species", base::Json(zone.species));
        add(object, "x", zone.x);
        add(object, "y", zone.y);
        return item;
    });
}

}  // namespace thevorn_overlay_lib::mapdata::poi_json
