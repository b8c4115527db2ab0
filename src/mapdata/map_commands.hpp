#pragma once
// The map commands: their bodies, with their decoded arguments, and their declaration.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mapdata/fetch_events.hpp"
#include "overlay_core/map_source.hpp"

namespace thevorn_overlay_lib::commands {
class Registry;
}

namespace thevorn_overlay_lib::mapdata {

// One answer of `get_pois_render` with what it was built from.
class PoisRenderCache {
public:
    struct Key {
        overlay_core::MapSource::Kind source = overlay_core::MapSource::Kestrow;
        std::int64_t mtime_sec = 0;
        std::int64_t mtime_nsec = 0;
        std::uint64_t length = 0;
        bool operator==(const Key&) const = default;
    };
    std::optional<base::OrderedJson> lookup(const Key& key) const;
    void store(const Key& key, base::OrderedJson answer);

private:
    mutable std::mutex mutex_;
    std::optional<Key> key_;
    base::OrderedJson answer_;
};

base::OrderedJson data_status();
// Counts "data_fetch", starts the refresh and answers null at once.
base::OrderedJson fetch_data(const FetchContext& context, bool force);
base::OrderedJson get_basemap_paths(overlay_core::MapSource source);
base::OrderedJson get_map_info(overlay_core::MapSource source);
base::Result<base::Json> get_pois();
base::Result<base::OrderedJson> get_pois_render(overlay_core::MapSource source, PoisRenderCache& cache);

// What `set_basemap_source` needs of the settings and the shell.
struct BasemapSwitchHooks {
    std::function<void(base::Json patch)> apply_settings_patch;
    std::function<void()> rebroadcast_state;
};
// Blocks while a missing imagery variant downloads; run it off the main thread.
base::Result<base::OrderedJson> set_basemap_source(const FetchContext& context, std::string_view key,
                                                   const BasemapSwitchHooks& hooks);

// A JSON document as the commands read it, with the parser's message on failure.
base::Result<base::Json> parse_json_document(std::string_view text);

// data_status, fetch_data, get_basemap_paths, get_map_info, get_pois, get_pois_render,
// set_basemap_source. get_pois_render keeps its answers in the PoisRenderCache service.
void register_map_commands(commands::Registry& registry);

}  // namespace thevorn_overlay_lib::mapdata
