#pragma once
// A loopback stand-in for the three map sites (community map, map data, imagery): the same
// paths and bodies, entity tags with 304 answers, and switches for the ways a download fails.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "loopback_fake.hpp"

namespace thevorn_fakes {

inline constexpr const char* kMapVersion = "Gateway_v0.21.7";

// Paths the sites serve.
std::string tile_path(int tier);         // "/game/map/map/<version>/base/<tier>.webp"
std::string data1_path();                // "/game/map/map/<version>/data_1.txt"
inline constexpr const char* kDatPath = "/game/map/dat.txt";
inline constexpr const char* kMapDataPath = "/map-data.js";
inline constexpr const char* kSpawnZonesPath = "/map-ai-spawn-zones.js";
inline constexpr const char* kLightPath = "/map/map-light.png";
inline constexpr const char* kDarkPath = "/map/map-dark.png";
inline constexpr const char* kWaterPath = "/layers/water.png";

enum class Fault {
    None,
    NotFound,     // 404
    ServerError,  // 500
    CutMidBody,   // chunked answer, connection dropped after half the body
    ShortBody,    // Content-Length announced, half the body sent, connection closed
    Hold,         // the answer waits until release() (a slow site)
    Oversize,     // a body of oversize_bytes() bytes
    GzipBomb,     // a small gzip body that inflates to oversize_bytes()
};

struct Resource {
    std::string body;
    std::string content_type = "application/octet-stream";
    std::optional<std::string> etag;  // sent as ETag; If-None-Match equal to it gives 304
};

// Small synthetic map-data files in the sites' formats, enough for a parse with every layer.
struct SyntheticMapData {
    std::string map_data_js;
    std::string spawn_zones_js;
    std::string data1_txt;
    std::string dat_txt;
};
SyntheticMapData synthetic_map_data();

class MapSitesFake : public LoopbackFake {
public:
    MapSitesFake();
    ~MapSitesFake();

    // Points THEVORN_COMMUNITY_MAP_URL, THEVORN_MAP_DATA_URL and THEVORN_IMAGERY_URL here.
    void export_origins() const;

    // Every path of the three sites with working content: tiles as small PNGs of
    // `tile_size`, the synthetic map data, 2500 by 2500 light, dark and water images.
    void load_default_content(std::uint32_t tile_size = 64);
    // Map-like pictures in place of the grey basemap tiles (the demo).
    void load_map_pictures(std::uint32_t tile_size);

    void put(const std::string& path, Resource resource);
    void remove(const std::string& path);
    void set_fault(const std::string& path, Fault fault);
    void clear_faults();
    void set_oversize_bytes(std::size_t bytes);

private:
    void handle(const httplib::Request& req, httplib::Response& res);

    mutable std::mutex mutex_;
    std::map<std::string, Resource> resources_;
    PathSwitches<Fault> faults_;
    std::size_t oversize_bytes_ = 4 * 1024 * 1024;
};

}  // namespace thevorn_fakes
