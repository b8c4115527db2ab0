/*
 * Carries out the map commands and binds them to their names in the registry. Most bodies pass
 * straight on to other map functions; the render command adds a one-entry cache keyed by the POI
 * file's state, and the basemap switch downloads a missing image before it touches the settings.
 * The registered lambdas pick the current map source out of the settings and supply the hooks, so
 * the bodies themselves do not depend on the application state.
 */
#include "mapdata/map_commands.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "commands/registry.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata/imagery.hpp"
#include "mapdata/map_results.hpp"
#include "mapdata/poi_cache.hpp"
#include "overlay_core/calibration.hpp"
#include "state/app_state.hpp"
#include "state/position_road.hpp"
#include "store/settings_patch.hpp"
#include "store/settings_view.hpp"
#include "telemetry/counters.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace fs = std::filesystem;
using overlay_core::MapSource;

std::optional<base::OrderedJson> PoisRenderCache::lookup(const Key& key) const {
    std::lock_guard lock(mutex_);
    // An empty cache misses even for a default key. The answer is copied out under the lock, so a
    // later store cannot change what the caller holds.
    if (key_ && *key_ == key) return answer_;
    return std::nullopt;
}

void PoisRenderCache::store(const Key& key, base::OrderedJson answer) {
    // There is one slot: an answer for another source or another file state replaces the last one.
    // Key and answer change under the same lock, so a reader cannot pair one with the other's
    // predecessor.
    std::lock_guard lock(mutex_);
    key_ = key;
    answer_ = std::move(answer);
}

base::Result<base::Json> parse_json_document(std::string_view text) {
    auto strict = base::parse_json_strict(text, 128);
    if (strict) return strict;
    // Repeated keys are valid JSON (the later one wins); only the strict reader refuses them.
    if (strict.error().find("duplicate field") != std::string::npos) {
        if (auto lenient = base::parse_json_lenient(text)) return std::move(*lenient);
    }
    return base::fail(strict.error());
}

base::OrderedJson data_status() { return map_data_files(); }

base::OrderedJson fetch_data(const FetchContext& context, bool force) {
    telemetry::bump_feature_counter("data_fetch");
    fetch_data_thread(context, force);
    return nullptr;
}

base::OrderedJson get_basemap_paths(MapSource source) { return basemap_files(source); }

base::OrderedJson get_map_info(MapSource source) { return map_info(source); }

base::Result<base::Json> get_pois() {
    auto text = read_poi_cache_text();
    if (!text) return base::fail(text.error());
    return parse_json_document(*text);
}

base::Result<base::OrderedJson> get_pois_render(MapSource source, PoisRenderCache& cache) {
    struct stat info {};
    // The file state is taken before the text is read. If the file is replaced in between, the
    // newer answer sits under the older key, and the next call misses and builds it again instead
    // of serving stale data.
    if (::stat(poi_cache_path().c_str(), &info) != 0) {
        return base::fail(io_error_text(std::error_code(errno, std::generic_category())));
    }
    std::optional<std::uint64_t> updated_at_ms;
    // A time before 1970 does not fit the unsigned value and leaves it unset. Otherwise 1700000000
    // s and 250000000 ns give 1700000000250 ms.
    if (info.st_mtim.tv_sec >= 0) {
        updated_at_ms = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                        static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1000000;
    }
    // Nanoseconds and length are part of the key so that two writes within one second can still be
    // told apart.
    const PoisRenderCache::Key key{source.kind(), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                   static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                                   static_cast<std::uint64_t>(info.st_size)};
    if (auto hit = cache.lookup(key)) return std::move(*hit);

    const auto& calibration = overlay_core::calibration_for_source(source);
    auto document = get_pois();
    if (!document) return base::fail(document.error());
    base::OrderedJson answer = poi_render_layers(*document, calibration, updated_at_ms);
    cache.store(key, answer);
    return answer;
}

base::Result<base::OrderedJson> set_basemap_source(const FetchContext& context, std::string_view key,
                                                   const BasemapSwitchHooks& hooks) {
    // Stays empty for "kestrow", which needs no image file and so skips the download. An unknown
    // key is refused before anything changes.
    std::optional<ImageryVariant> variant;
    if (key == "vornmaps_light") {
        variant = ImageryVariant::Light;
    } else if (key == "vornmaps_dark") {
        variant = ImageryVariant::Dark;
    } else if (key != "kestrow") {
        return base::fail(fmt::format("unknown basemap source {}", key));
    }
    if (variant) {
        std::error_code ec;
        if (!fs::exists(imagery_path(*variant), ec)) {
            // A failed download returns here, ahead of the settings patch, so the earlier basemap
            // stays selected.
            if (auto downloaded = download_variant_task(context, *variant); !downloaded) {
                return base::fail(downloaded.error());
            }
        }
    }
    // Either hook may be empty. The patch comes first so that the state sent out afterwards is
    // read with the new basemap already applied.
    if (hooks.apply_settings_patch) {
        hooks.apply_settings_patch(base::Json{{"map", base::Json{{"basemap", std::string(key)}}}});
    }
    if (hooks.rebroadcast_state) hooks.rebroadcast_state();
    telemetry::bump_feature_counter("basemap_change");
    return nullptr;
}

void register_map_commands(commands::Registry& registry) {
    using commands::AppHandle;
    using commands::keys;
    using commands::Mode;
    using commands::Use;

    registry.add<Mode::Sync>("data_status", [] { return data_status(); });
    registry.add<Mode::Sync>("fetch_data", keys("force"),
                             [](AppHandle<FetchContext> app, bool force) { fetch_data(*app, force); });
    registry.add<Mode::Sync>("get_basemap_paths", [](state::AppState& state) {
        return get_basemap_paths(store::current_map_source(*state.settings));
    });
    registry.add<Mode::Sync>("get_map_info", [](state::AppState& state) {
        return get_map_info(store::current_map_source(*state.settings));
    });
    registry.add<Mode::Sync>("get_pois", [] { return get_pois(); });
    registry.add<Mode::Sync>("get_pois_render", [](Use<PoisRenderCache> cache, state::AppState& state) {
        return get_pois_render(store::current_map_source(*state.settings), *cache);
    });
    // Async because the body can block for a whole image download.
    registry.add<Mode::Async>(
        "set_basemap_source", keys("source"),
        [](AppHandle<FetchContext, state::AppState, store::PageEvents> app, std::string source) -> base::Status {
            auto& state = app.get<state::AppState>();
            auto& events = app.get<store::PageEvents>();
            BasemapSwitchHooks hooks;
            // The hooks capture local references; that holds because they are called before
            // set_basemap_source returns and are not kept.
            hooks.apply_settings_patch = [&](base::Json patch) {
                (void)store::apply_settings_patch(*state.settings, events, std::move(patch));
            };
            hooks.rebroadcast_state = [&] { state::rebroadcast_state(state, events); };
            auto switched = set_basemap_source(app.get<FetchContext>(), source, hooks);
            if (!switched) return base::fail(std::move(switched.error()));
            return base::ok();
        });
}

}  // namespace thevorn_overlay_lib::mapdata
