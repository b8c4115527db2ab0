/*
 * Converts between text keys and map source kinds; a key matching neither vornmaps text, even an
 * empty one, becomes Kestrow and reads back as "kestrow".
 */
#include "overlay_core/map_source.hpp"

namespace overlay_core {

MapSource MapSource::from_key(std::string_view key) {
    if (key == "vornmaps_light") return VornmapsLight;
    if (key == "vornmaps_dark") return VornmapsDark;
    return Kestrow;
}

std::string_view MapSource::key() const {
    switch (kind_) {
        case VornmapsLight: return "vornmaps_light";
        case VornmapsDark: return "vornmaps_dark";
        case Kestrow: break;
    }
    return "kestrow";
}

}  // namespace overlay_core
