/*
 * Downloads one of two map images or the water layer into the local cache, and reports how that
 * went. An image passes through a per-file lock, an optional conditional request, a header check
 * and an atomic write, and its entity tag is then recorded in a metadata file that both variants
 * share. That file has its own mutex, taken only for short reads and rewrites, so a slow download
 * of one variant does not hold up the other's metadata.
 */
#include "mapdata/imagery.hpp"

#include <mutex>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "mapdata/destination_locks.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata/map_urls.hpp"
#include "mapdata/fetch_support.hpp"
#include "mapdata/poi_cache.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"

namespace thevorn_overlay_lib::mapdata {
namespace fs = std::filesystem;

namespace {

// "meta.json" as an object: missing, unreadable, not JSON or not an object counts as empty.
base::Json read_meta() {
    auto text = base::read_file(basemap_meta_path());
    if (!text) return base::Json::object();
    auto doc = base::parse_json_lenient(*text);
    if (!doc || !doc->is_object()) return base::Json::object();
    return std::move(*doc);
}

// Both variants update "meta.json"; each rewrite reads the current document first.
std::mutex& meta_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Reads four bytes, highest first; the caller makes sure that at + 4 lies within the text. The
// step through unsigned char stops a byte of 0x80 or more from being widened as a negative number.
// The bytes 00 00 09 C4 give 9 * 256 + 196 = 2500.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

}  // namespace

std::string_view imagery_file_name(ImageryVariant variant) {
    return variant == ImageryVariant::Light ? "light.png" : "dark.png";
}

std::string_view imagery_meta_key(ImageryVariant variant) {
    return variant == ImageryVariant::Light ? "light" : "dark";
}

const char* imagery_url_path(ImageryVariant variant) {
    return variant == ImageryVariant::Light ? "/map/map-light.png" : "/map/map-dark.png";
}

std::string imagery_progress_name(ImageryVariant variant) {
    return "vornmaps/" + std::string(imagery_file_name(variant));
}

fs::path imagery_path(ImageryVariant variant) { return store::basemap_dir() / std::string(imagery_file_name(variant)); }

fs::path basemap_meta_path() { return store::basemap_dir() / "meta.json"; }

std::string date_text(base::WallTime when) { return base::format_local_time(when, "%Y-%m-%d"); }

base::Status check_imagery_png(std::string_view body) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // The length is tested first because substr(12, 4) throws on a body shorter than 12 bytes. A
    // PNG starts with an 8-byte signature and a 4-byte chunk length, which puts "IHDR" at 12, the
    // width at 16 and the height at 20. The pixel data is not decoded here.
    if (body.size() < 24 || !body.starts_with(kSignature) || body.substr(12, 4) != "IHDR") {
        return base::fail("response is not a PNG");
    }
    const std::uint32_t width = be32(body, 16);
    const std::uint32_t height = be32(body, 20);
    if (width != kImagerySize || height != kImagerySize) {
        return base::fail(fmt::format(
            "unexpected image size {}x{} (want {}x{}) — upstream re-export would need a new calibration", width,
            height, kImagerySize, kImagerySize));
    }
    return {};
}

bool is_plain_header_text(std::string_view text) {
    // Empty text passes, since no byte refuses it.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 32 && byte <= 126))) return false;
    }
    return true;
}

base::Result<ImageryOutcome> download_basemap(const base::http::Client& client, ImageryVariant variant, bool force) {
    const fs::path image = imagery_path(variant);
    std::lock_guard image_lock(destination_lock(image));
    // Tested under the lock, so a caller that waited for another download of this image sees the
    // file that one wrote and returns without a request unless forced.
    const bool existed = path_exists(image);
    if (existed && !force) return ImageryOutcome::AlreadyPresent;

    std::error_code ec;
    fs::create_directories(image.parent_path(), ec);
    if (ec) return base::fail(io_error_text(ec));

    auto urls = map_urls();
    if (!urls) return base::fail(urls.error());
    base::http::Headers headers;
    // The tag is sent only when the image is on disk. Without the image, a 304 answer would leave
    // nothing to show.
    if (existed) {
        base::Json meta;
        {
            // Held for the read alone and released before the request goes out.
            std::lock_guard lock(meta_mutex());
            meta = read_meta();
        }
        const auto entry = meta.find(imagery_meta_key(variant));
        if (entry != meta.end() && entry->is_object()) {
            const auto etag = entry->find("etag");
            // A tag that could not travel as a header value would only fail the request.
            if (etag != entry->end() && etag->is_string() && is_plain_header_text(etag->get_ref<const std::string&>())) {
                headers.emplace_back("If-None-Match", etag->get<std::string>());
            }
        }
    }

    auto response = client.get(urls->imagery(imagery_url_path(variant)), std::move(headers));
    if (!response) return base::fail(response.error());
    // A 304 has no image in its body, so it must leave before the PNG check. The metadata stays as
    // it was, including its "fetched" date.
    if (response->status == 304) return ImageryOutcome::NotModified;
    if (response->is_error()) return base::fail(response->error_text());

    std::optional<std::string> etag = response->header("etag");
    // The same test as before sending: a tag that could not go back in a request is stored as
    // null, and the next forced download is then unconditional.
    if (etag && !is_plain_header_text(*etag)) etag.reset();

    // Checked before the write, so a refused body leaves the present image and its metadata
    // untouched.
    if (auto checked = check_imagery_png(response->body); !checked) return base::fail(checked.error());
    // The text reaches the pages: the system's error only, not the path with the home folder.
    if (auto written = base::write_file_atomic_checked(image, response->body); !written) {
        return base::fail(io_error_text(written.error().code));
    }

    {
        // The document is read again under the lock because the other variant may have saved its
        // entry during the download; writing the earlier copy would lose it. The image goes first
        // on purpose: a new tag beside an old image would make the server answer 304 and keep the
        // old image in place.
        std::lock_guard lock(meta_mutex());
        base::Json meta = read_meta();
        meta[std::string(imagery_meta_key(variant))] = base::Json{
            {"etag", etag ? base::Json(*etag) : base::Json(nullptr)},
            {"fetched", date_text(base::system_clock().wall_now())},
        };
        // Only logged, since the new image is already in place and usable.
        if (auto saved = store::write_json_atomic(basemap_meta_path(), meta); !saved) {
            fetch_log()->warn("vornmaps meta.json save failed: {}", saved.error());
        }
    }
    return ImageryOutcome::Downloaded;
}

base::Status download_with_progress(const FetchContext& context, ImageryVariant variant, bool force) {
    // A client that cannot be built returns before the first event, so the pages see no progress
    // for it. Once "downloading" is sent, exactly one of "error", "done" or "skipped" follows.
    auto client = make_fetch_client(context);
    if (!client) return base::fail(client.error());
    const std::string name = imagery_progress_name(variant);
    context.progress({name, 0, 1, "downloading", std::nullopt});
    const auto outcome = download_basemap(*client, variant, force);
    if (!outcome) {
        fetch_log()->warn("fetch {} failed: {}", name, outcome.error());
        context.progress({name, 0, 1, "error", outcome.error()});
        return base::fail(outcome.error());
    }
    // Both NotModified and AlreadyPresent are reported as "skipped".
    context.progress({name, 0, 1, *outcome == ImageryOutcome::Downloaded ? "done" : "skipped", std::nullopt});
    return {};
}

base::Status download_variant_task(const FetchContext& context, ImageryVariant variant) {
    return download_with_progress(context, variant, false);
}

bool start_freshwater_top_up(const FetchContext& context) {
    if (path_exists(freshwater_path())) return false;
    if (!path_exists(poi_cache_path())) return false;
    // The context is captured by value because the thread can outlive the caller's reference. A
    // false result means either nothing to fetch or a thread that did not start; only the latter
    // is reported.
    const bool started = base::spawn_background("freshwater top-up", [context] { freshwater_top_up(context); });
    if (!started) base::report_panic("setup", "failed to spawn thread");
    return started;
}

void freshwater_top_up(const FetchContext& context) {
    auto client = make_fetch_client(context);
    if (!client) return;
    auto urls = map_urls();
    if (!urls) {
        base::log::get("thevorn_overlay_lib::fetch")->info("vornmaps freshwater top-up skipped: {}", urls.error());
        return;
    }
    const auto outcome = download_file(*client, urls->water(), freshwater_path(), false);
    if (outcome) {
        // Sent on success alone. The failures above and below end without an event, so the pages
        // are not told of them.
        context.finished({true, true, true, std::nullopt});
    } else {
        fetch_log()->info("vornmaps freshwater top-up skipped: {}", outcome.error());
    }
}

}  // namespace thevorn_overlay_lib::mapdata
