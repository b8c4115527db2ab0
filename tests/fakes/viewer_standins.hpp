#pragma once
// Stand-in files for the 3D viewer, as the tracking fake serves them under "/cdn/skinviewer/": one
// small skinned GLB (boxes on three joints, "M_Skin" and "M_Eye" materials, the clips "Idle" and
// "Swim_Idle_Surface"), a pattern in the six key colours, a RAC map, a normal map and the shared
// detail map. Every picture is a PNG; image decoders go by content, so ".webp" names load too.
#include <optional>
#include <string>
#include <string_view>

namespace thevorn_fakes {

std::string standin_glb();
std::string standin_pattern_png();
// The bytes for a viewer path by what the file is, or none.
std::optional<std::string> viewer_standin(std::string_view path);

}  // namespace thevorn_fakes
