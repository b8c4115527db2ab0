#pragma once
// The records the pages draw the map from: which files exist, where the basemap images are,
// the size and scale of the selected basemap, and the POI cache's items as drawable shapes in
// its pixels.
#include <cstddef>
#include <optional>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/map_source.hpp"

namespace thevorn_overlay_lib::mapdata {

// MapDataFiles {basemapMinimap, basemapFullmap, pois}.
base::OrderedJson map_data_files();
// BasemapFiles {minimap, fullmap, source, minimapDecodeWidth}.
base::OrderedJson basemap_files(overlay_core::MapSource source);
// MapInfo {imageWidthPx, imageHeightPx, pxPerMX, pxPerMY, source, overlays}.
base::OrderedJson map_info(overlay_core::MapSource source);

// Walks one layer's items, yielding a PoiRenderItem for each item with a usable position.
class PoiShapeIter {
public:
    PoiShapeIter(const base::Json& items, std::string kind, const overlay_core::MapCalibration& calibration);
    std::optional<base::OrderedJson> next();

private:
    const base::Json& items_;
    std::size_t position_ = 0;
    std::string kind_;
    const overlay_core::MapCalibration& calibration_;
};

// The layers of a POI cache document as PoiRenderLayer records, in the order of their names.
base::OrderedJson poi_render_layers(const base::Json& document, const overlay_core::MapCalibration& calibration,
                                    std::optional<std::uint64_t> updated_at_ms);

}  // namespace thevorn_overlay_lib::mapdata
