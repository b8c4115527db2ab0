// What the tracking client reads of the service's map layer, garage answers and viewer URLs.
// Any answer converts to pixels and a view without a crash; any garage answer gives a record;
// an accepted viewer URL always names a file under the cache folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "vornpilot/garage.hpp"
#include "vornpilot/overlay_map.hpp"
#include "vornpilot/skin_assets.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;
namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = base::parse_json_strict(text)) {
        if (auto map = read_overlay_map(*value)) {
            const auto view = overlay_map_view(*map, overlay_core::default_calibration());
            if (view.available == view.pois.empty()) fail("an available layer without POIs or the reverse", std::string(text));
            (void)base::to_compact_json(write_overlay_map_view(view));
        }
        (void)base::to_compact_json(serialize_garage_state(overlay_garage_from_answer(*value)));
    }
    const std::string origin = "https://vornpilot.example";
    const fs::path root = "/cache/skinviewer";
    const std::string url = origin + kCdnFolderPath + std::string(text);
    if (auto path = cdn_cache_path(url, origin, root)) {
        const auto normal = path->lexically_normal();
        const auto relative = normal.lexically_relative(root);
        if (relative.empty() || *relative.begin() == ".." || *relative.begin() == "." || normal == root) {
            fail("accepted URL leaves the cache folder", url);
        }
        if (path->string().find('\0') != std::string::npos) fail("accepted URL holds a NUL", url);
    }
    const auto segment = percent_encode_component(text);
    if (segment.find('/') != std::string::npos || segment.find('?') != std::string::npos) fail("id not one segment", segment);
    return 0;
}
