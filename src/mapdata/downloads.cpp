/*
 * Downloads the map files one by one, reports each outcome and rebuilds the POI cache from the
 * result. A refresh on the calling thread and one on its own thread share a process-wide gate:
 * whoever finds it idle runs the refresh, and a later request only leaves a note there. The runner
 * repeats its pass while such notes turn up, then opens the gate and sends the end event. Single
 * downloads are guarded separately, by a lock per destination. The start-up upgrade of the POI
 * cache uses neither, as it works from files already on disk.
 */
#include "mapdata/downloads.hpp"

#include <condition_variable>
#include <mutex>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "mapdata/destination_locks.hpp"
#include "mapdata/imagery.hpp"
#include "mapdata/map_data_parser.hpp"
#include "mapdata/fetch_support.hpp"
#include "mapdata/poi_cache.hpp"
#include "store/data_dirs.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace fs = std::filesystem;

namespace {

// One refresh at a time: later requests fold into the queued or running one.
struct RefreshGate {
    // Queued spans the time from the request to the first step of the new thread, when the run has
    // not yet read its force flag.
    enum class State { Idle, Queued, Running };
    std::mutex mutex;
    State state = State::Idle;
    bool queued_force = false;
    bool rerun = false;
    bool rerun_force = false;
};

RefreshGate& gate() {
    static RefreshGate instance;
    return instance;
}

// The caller holds `g.mutex`. A queued run can still take over a stronger force, so no second run
// is needed. A running one may be past some files, so one more pass is noted: requests with force
// off, on and off during a run become a single forced re-run.
void fold_request(RefreshGate& g, bool force) {
    if (g.state == RefreshGate::State::Queued) {
        g.queued_force = g.queued_force || force;
    } else {
        g.rerun = true;
        g.rerun_force = g.rerun_force || force;
    }
}

void report(const FetchContext& context, const std::string& file, std::uint64_t index, std::uint64_t total,
            const base::Result<bool>& outcome) {
    // Starts as "done" and is changed for the other two outcomes: an error, or a false value,
    // which means the file was there and was not fetched.
    FetchProgress progress{file, index, total, "done", std::nullopt};
    if (!outcome) {
        fetch_log()->warn("fetch {} failed: {}", file, outcome.error());
        progress.status = "error";
        progress.error = outcome.error();
    } else if (!*outcome) {
        progress.status = "skipped";
    }
    context.progress(progress);
}

FetchFinished run_refresh_once(const FetchContext& context, bool force) {
    auto client = make_fetch_client(context);
    if (!client) return FetchFinished{false, false, false, client.error()};
    auto urls = map_urls();
    if (!urls) return FetchFinished{false, false, false, urls.error()};

    bool tiles_ok = true;
    bool cache_ok = true;
    const auto list = refresh_list(*urls, force);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& spec = list[i];
        context.progress({spec.name, i, list.size(), "downloading", std::nullopt});
        const auto outcome = download_file(*client, spec.url, spec.dest, spec.force);
        // The flags tell whether the files are there to use, not whether the download worked. If
        // minimap.webp fails while an older copy exists, the pages get "error" for it but
        // `tiles_ok` stays true.
        if (!outcome && !path_exists(spec.dest)) {
            if (spec.name.ends_with(".webp")) {
                tiles_ok = false;
            } else {
                cache_ok = false;
            }
        }
        report(context, spec.name, i, list.size(), outcome);
    }

    // Counted on its own as 0 of 1. A failure here is reported but changes none of the flags in
    // the result.
    context.progress({kWaterName, 0, 1, "downloading", std::nullopt});
    report(context, kWaterName, 0, 1, download_file(*client, urls->water(), freshwater_path(), force));

    for (const auto variant : {ImageryVariant::Light, ImageryVariant::Dark}) {
        // Only imagery already on disk is renewed; a refresh does not add a variant that is
        // absent. The outcome does not enter the result.
        if (path_exists(imagery_path(variant))) (void)download_with_progress(context, variant, force);
    }

    bool pois_ok = false;
    if (cache_ok) pois_ok = parse_map_data().has_value();
    return FetchFinished{tiles_ok && pois_ok, tiles_ok, pois_ok, std::nullopt};
}

// Runs refreshes until no request is folded in, then sends the one end event. A run that
// throws ends the refresh with its text: the gate must open again and the pages, which wait for
// the end event, must get it, or no refresh could start until the next start of the program.
FetchFinished run_refresh_loop(const FetchContext& context, bool force) {
    auto& g = gate();
    for (;;) {
        std::optional<FetchFinished> result;
        std::optional<std::string> thrown;
        try {
            result = run_refresh_once(context, force);
        } catch (const std::exception& error) {
            thrown = error.what();
        } catch (...) {
            thrown = "unknown exception";
        }
        if (thrown) result = FetchFinished{false, false, false, thrown};
        {
            std::lock_guard lock(g.mutex);
            // The test for a re-run and the step to Idle share one lock. A request therefore
            // either is seen here or finds the gate idle and starts its own run; with two locks it
            // could fall in between and be lost.
            if (g.rerun && !thrown) {
                // The re-run uses the force of the folded requests, not of the first run: after a
                // forced pass, an unforced request skips the tiles that exist.
                force = g.rerun_force;
                g.rerun = false;
                g.rerun_force = false;
                continue;
            }
            // Requests folded into a run that threw get its end event instead of a re-run.
            g.rerun = false;
            g.rerun_force = false;
            g.state = RefreshGate::State::Idle;
        }
        if (thrown) fetch_log()->error("refresh failed: {}", *thrown);
        // Sent after the gate is open and its mutex released, so a handler that asks for another
        // refresh can start one instead of blocking on the mutex.
        context.finished(*result);
        return *result;
    }
}

}  // namespace

// Only the two tiles follow `force`; the data files are fetched on each pass. The ".webp" ending
// also decides which result flag a failure clears, so a renamed tile would count as map data.
std::vector<DownloadSpec> refresh_list(const MapUrls& urls, bool force) {
    const fs::path cache = store::cache_dir();
    return {
        {"minimap.webp", urls.tile(1), minimap_tile_path(), force},
        {"fullmap.webp", urls.tile(3), fullmap_tile_path(), force},
        {"map-data.js", urls.map_data_js(), cache / "map-data.js", true},
        {"map-ai-spawn-zones.js", urls.spawn_zones_js(), cache / "map-ai-spawn-zones.js", true},
        {"data_1.txt", urls.data1(), cache / "data_1.txt", true},
        {"dat.txt", urls.dat(), cache / "dat.txt", true},
    };
}

fs::path minimap_tile_path() { return store::local_data_dir() / "basemap" / "minimap.webp"; }
fs::path fullmap_tile_path() { return store::local_data_dir() / "basemap" / "fullmap.webp"; }
fs::path freshwater_path() { return store::basemap_dir() / "freshwater.png"; }

std::string io_error_text(const std::error_code& error) {
    // On Linux, a missing file gives "No such file or directory (os error 2)".
    return fmt::format("{} (os error {})", error.message(), error.value());
}

base::Result<base::http::Client> make_fetch_client(const FetchContext& context) {
    base::http::ClientOptions options;
    options.user_agent = kUserAgent;
    options.timeout = context.timeout;
    options.max_body_bytes = context.max_body_bytes;
    return base::http::Client::create(std::move(options));
}

base::Result<bool> download_file(const base::http::Client& client, const std::string& url, const fs::path& dest,
                                 bool force) {
    // Locked before the existence test, so an unforced call that waited for another download of
    // this file finds it written and returns false without fetching again.
    std::lock_guard lock(destination_lock(dest));
    if (!force && path_exists(dest)) return false;
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return base::fail(io_error_text(ec));

    auto response = client.get(url);
    if (!response) return base::fail(response.error());
    // A reply with an error status still counts as a response, so it is tested apart; otherwise
    // the body of an error page would replace the file.
    if (response->is_error()) return base::fail(response->error_text());
    // The text reaches the pages: the system's error only, not the path with the home folder.
    if (auto written = base::write_file_atomic_checked(dest, response->body); !written) {
        return base::fail(io_error_text(written.error().code));
    }
    return true;
}

std::optional<FetchFinished> refresh_map_data(const FetchContext& context, bool force) {
    auto& g = gate();
    {
        std::lock_guard lock(g.mutex);
        if (g.state != RefreshGate::State::Idle) {
            fold_request(g, force);
            return std::nullopt;
        }
        // Goes straight to Running, since the work starts on this very thread and has no queued
        // phase.
        g.state = RefreshGate::State::Running;
    }
    return run_refresh_loop(context, force);
}

void fetch_data_thread(const FetchContext& context, bool force) {
    auto& g = gate();
    {
        std::lock_guard lock(g.mutex);
        if (g.state != RefreshGate::State::Idle) {
            fold_request(g, force);
            return;
        }
        // Set before the thread is started, so requests that arrive before its first step are
        // folded in.
        g.state = RefreshGate::State::Queued;
        g.queued_force = force;
    }
    // The context is captured by value because this function returns while the thread works. The
    // force is read from the gate instead, as later requests may have raised it.
    const bool started = base::spawn_background("map-data refresh", [context] {
        auto& g = gate();
        bool run_force = false;
        {
            std::lock_guard lock(g.mutex);
            run_force = g.queued_force;
            g.queued_force = false;
            g.state = RefreshGate::State::Running;
        }
        (void)run_refresh_loop(context, run_force);
    });
    if (!started) {
        {
            std::lock_guard lock(g.mutex);
            // Without this the gate would stay queued and later requests would fold into a run
            // that never comes. A leftover `queued_force` does no harm, as the next queued request
            // overwrites it.
            g.state = RefreshGate::State::Idle;
        }
        base::report_panic(base::current_thread_name(), "failed to spawn thread");
    }
}

void basemap_missing_download(const FetchContext& context) {
    base::log::get("thevorn_overlay_lib")->info("basemap missing — downloading kestrow imagery");
    (void)refresh_map_data(context, false);
}

void upgrade_poi_cache() {
    if (auto text = base::read_file(poi_cache_path())) {
        // Only a cache that can be read, parsed and is current ends here; a missing, broken or
        // outdated one goes on to the rebuild.
        if (auto doc = base::parse_json_lenient(*text); doc && poi_cache_is_current(*doc)) return;
    }
    const fs::path cache = store::cache_dir();
    for (const char* name : {"map-data.js", "map-ai-spawn-zones.js", "data_1.txt"}) {
        // One absent file ends the upgrade silently, leaving the cache as it is until a refresh.
        // dat.txt is not asked for here.
        if (!path_exists(cache / name)) return;
    }
    if (auto parsed = parse_map_data()) {
        fetch_log()->info("pois upgraded to version {} from cache", kPoiCacheVersion);
    } else {
        fetch_log()->warn("pois upgrade failed: {}", parsed.error());
    }
}

}  // namespace thevorn_overlay_lib::mapdata
