/*
 * Answers GET requests from an in-memory table of path to body, content type and entity tag, with
 * per-path faults that replace or damage the answer. The load functions fill the table through
 * put(), and handle() looks a path up on a server thread, so mutex_ guards the table and the
 * oversize setting. Content can change while the server runs: a request copies its resource under
 * the lock and answers from the copy.
 */
#include "map_sites_fake.hpp"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "png_writer.hpp"

namespace thevorn_fakes {

std::string tile_path(int tier) {
    return std::string("/game/map/map/") + kMapVersion + "/base/" + std::to_string(tier) + ".webp";
}

std::string data1_path() { return std::string("/game/map/map/") + kMapVersion + "/data_1.txt"; }

// Regular entries sit beside irregular ones, so a parser meets both in one run: here quoted and
// bare keys, a zone with an unclosed outline, and a patrol outline whose later points are not
// number pairs.
SyntheticMapData synthetic_map_data() {
    SyntheticMapData data;
    data.map_data_js =
        "// synthetic map script\n"
        "const MAP_DATA = {\n"
        "  points: [\n"
        "    { key: \"saltrock\", ueX: 1000, ueY: -2000 },\n"
        "    { \"key\": \"mudwallow\", \"ueX\": 3000.5, \"ueY\": 4000 },\n"
        "    { key: \"gastro\", name: \"g1\", ueX: -100, ueY: 200, z: 5 },\n"
        "    { key: \"saltlick\", ueX: 1, ueY: 2 },\n"
        "  ],\n"
        "  sanctuary: {\n"
        "    zones: [\n"
        "      { type: \"circle\", cx: 500, cy: 501.5, r: 10, label: \"Haven\" },\n"
        "      { type: \"polygon\", points: \"0,0 1000,0 1000,1003\", label: \"Delta\" },\n"
        "    ],\n"
        "  },\n"
        "  migration: {\n"
        "    zones: [\n"
        "      { type: \"circle\", cx: 100, cy: 200, r: 5, label: \"North Ridge MMZ\" },\n"
        "    ],\n"
        "  },\n"
        "  patrol: {\n"
        "    zones: [\n"
        "      { type: \"polygon\", points: \"250,1003 1,2,3 x,y\", label: \"Route\" },\n"
        "    ],\n"
        "  },\n"
        "};\n";
    // Covers a repeated name, an empty name, a point without y, a point with y before x, a zone
    // without configs, a bare number among the zones and a doubled semicolon at the end.
    data.spawn_zones_js =
        "window.AI_SPAWN_ZONES = [\n"
        "  {\"location\": {\"x\": 10, \"y\": 20}, \"configs\": [{\"name\": \"Deer\"}, {\"name\": \"Boar\"},"
        " {\"name\": \"Deer\"}, {\"name\": \"\"}], \"points\": [{\"x\": 1, \"y\": 2}, {\"x\": 1}, {\"y\": 5, \"x\": 6}]},\n"
        "  {\"location\": {\"x\": -5.5, \"y\": 7}, \"label\": \"Farm\"},\n"
        "  5\n"
        "];;\n";
    // Tab-separated header lines are followed by their coordinate lines. The variations are
    // deliberate input: padding around a name, CRLF on one entry, a line that returns to its first
    // point (1,1 to 1,1), two circles under one header, and an entry after dirEnd.
    data.data1_txt =
        "map\tGateway\n"
        "text\twater\t Lake \tblue\n"
        "1.5,-2.5,0\n"
        "text\tarea\tValley\r\n"
        "-3,4,1\r\n"
        "text\tland\t:hidden\n"
        "1,1,1\n"
        "text\tland\tPeak\n"
        "2,-1.25,9\n"
        "dir\tMigration\n"
        "line\ta\tNorth Ridges: 2\n"
        "1,1\n"
        "2,1\n"
        "2,2\n"
        "1,1\n"
        "circle\ta\tPond\n"
        "10,20,5\n"
        "11,21,6\n"
        "# a comment\n"
        "path\ta\tEast Valley\n"
        "0,0\n"
        "0,1\n"
        "1,1\n"
        "dir\tRivers\n"
        "5,5\n"
        "dirEnd\tMigration\n"
        "line\ta\tAfter the end\n"
        "1,1\n"
        "2,2\n"
        "3,1\n";
    data.dat_txt = "dat\t1\n";
    return data;
}

MapSitesFake::MapSitesFake()
    : LoopbackFake([this](const httplib::Request& req, httplib::Response& res) { handle(req, res); }) {}

MapSitesFake::~MapSitesFake() { stop(); }

// Call it after start(), since the origin contains the bound port. Existing values are overwritten
// for the whole process, and children started later inherit them.
void MapSitesFake::export_origins() const {
    const std::string o = origin();
    ::setenv("THEVORN_COMMUNITY_MAP_URL", o.c_str(), 1);
    ::setenv("THEVORN_MAP_DATA_URL", o.c_str(), 1);
    ::setenv("THEVORN_IMAGERY_URL", o.c_str(), 1);
}

void MapSitesFake::load_default_content(std::uint32_t tile_size) {
    const auto data = synthetic_map_data();
    // Tiles are PNG bytes announced as image/webp, so a client that trusts the content type over
    // the bytes will notice the difference.
    put(tile_path(1), {encode_grey_png(tile_size, tile_size, 40), "image/webp", "\"tile-1\""});
    put(tile_path(3), {encode_grey_png(tile_size, tile_size, 60), "image/webp", "\"tile-3\""});
    put(kMapDataPath, {data.map_data_js, "application/javascript", std::nullopt});
    put(kSpawnZonesPath, {data.spawn_zones_js, "application/javascript", std::nullopt});
    put(data1_path(), {data.data1_txt, "text/plain", std::nullopt});
    put(kDatPath, {data.dat_txt, "text/plain", std::nullopt});
    put(kLightPath, {cached_grey_png(2500, 2500), "image/png", "\"light-v1\""});
    put(kDarkPath, {cached_grey_png(2500, 2500), "image/png", "\"dark-v1\""});
    put(kWaterPath, {cached_grey_png(2500, 2500), "image/png", "\"water-v1\""});
}

// Uses the same two paths as load_default_content(), so it has to run after it; in the other order
// the grey tiles would win. The tags differ too ("map-1" against "tile-1"), so a cached grey tile
// is not confirmed with a 304.
void MapSitesFake::load_map_pictures(std::uint32_t tile_size) {
    put(tile_path(1), {encode_map_picture_png(tile_size, tile_size), "image/webp", "\"map-1\""});
    put(tile_path(3), {encode_map_picture_png(tile_size, tile_size), "image/webp", "\"map-3\""});
}

// Replaces body, type and tag together. To show a changed resource, give it a new tag as well, or
// a client holding the old one still gets 304.
void MapSitesFake::put(const std::string& path, Resource resource) {
    std::lock_guard lock(mutex_);
    resources_[path] = std::move(resource);
}

void MapSitesFake::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    resources_.erase(path);
}

void MapSitesFake::set_fault(const std::string& path, Fault fault) { faults_.set(path, fault); }

void MapSitesFake::clear_faults() { faults_.clear(); }

// Sets the plain size for both Oversize and GzipBomb; the latter sends far fewer bytes over the
// wire.
void MapSitesFake::set_oversize_bytes(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    oversize_bytes_ = bytes;
}

void MapSitesFake::handle(const httplib::Request& req, httplib::Response& res) {
    const auto ticket = record(req);
    // Refused requests are already in the log by now, so tests can count them.
    if (req.method != "GET") {
        res.status = 405;
        return;
    }
    const std::string& path = req.path;
    const Fault fault = faults_.at(path);
    // Waits before taking mutex_; waiting with it held would block put() and every other request.
    // Hold matches no branch below, so after release the path is answered normally, with the
    // content it has at that moment.
    if (fault == Fault::Hold) hold(ticket);
    std::unique_lock lock(mutex_);
    if (fault == Fault::NotFound) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    if (fault == Fault::ServerError) {
        res.status = 500;
        res.set_content("boom", "text/plain");
        return;
    }
    if (fault == Fault::Oversize) {
        res.status = 200;
        res.set_content(std::string(oversize_bytes_, 'x'), "application/octet-stream");
        return;
    }
    if (fault == Fault::GzipBomb) {
        res.status = 200;
        res.set_header("Content-Encoding", "gzip");
        // The announced encoding makes a decoding client inflate the body back to oversize_bytes_
        // zero bytes.
        res.set_content(gzip_bytes(std::string(oversize_bytes_, '\0')), "application/octet-stream");
        return;
    }

    const auto it = resources_.find(path);
    if (it == resources_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    // A copy, so put() or remove() may change the entry once the lock is gone.
    const Resource resource = it->second;
    lock.unlock();

    if (resource.etag) {
        res.set_header("ETag", *resource.etag);
        // An exact string comparison: a list of tags, a weak W/ form or "*" does not match and
        // gets the full body. A match also wins over CutMidBody and ShortBody, as there is no body
        // to cut.
        if (req.get_header_value("If-None-Match") == *resource.etag) {
            res.status = 304;
            return;
        }
    }
    res.status = 200;
    if (fault == Fault::CutMidBody || fault == Fault::ShortBody) {
        // The server calls the provider after this handler has returned, when the local resource
        // is gone, so the lambda shares ownership of the bytes.
        auto body = std::make_shared<std::string>(resource.body);
        // Rounds down: a 9-byte body sends 4 bytes, then the next call arrives with offset 4 and
        // fails.
        const std::size_t half = body->size() / 2;
        auto provider = [body, half](std::size_t offset, httplib::DataSink& sink) {
            if (offset < half) {
                sink.write(body->data() + offset, half - offset);
                return true;
            }
            return false;  // drop the connection with the rest unsent
        };
        if (fault == Fault::ShortBody) {
            // Announces the full length while the provider stops at half, so the client can see
            // from Content-Length that bytes are missing.
            res.set_content_provider(body->size(), resource.content_type,
                                     [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return provider(offset, sink);
                                     });
        } else {
            // No length is announced here; the only sign of the cut is that the closing chunk
            // never arrives.
            res.set_chunked_content_provider(resource.content_type, provider);
        }
        return;
    }
    res.set_content(resource.body, resource.content_type);
}

}  // namespace thevorn_fakes
