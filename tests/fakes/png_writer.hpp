#pragma once
// A minimal PNG writer for fakes and tests: 8-bit greyscale or RGB, one IDAT chunk, no filtering.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace thevorn_fakes {

// A complete PNG file of the given size filled with one grey level. Large images are cheap:
// every row is the same, which compresses to almost nothing.
std::string encode_grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 128);

// The same image memoised per size (the 2500 by 2500 imagery is asked for by many tests).
const std::string& cached_grey_png(std::uint32_t width, std::uint32_t height);

// A map-like RGB picture (sea, coast, land with hills and a river) for the demo's basemap tiles.
std::string encode_map_picture_png(std::uint32_t width, std::uint32_t height);

// An RGB picture whose pixel at (x, y) is `pixel(x, y)`.
std::string encode_rgb_png(std::uint32_t width, std::uint32_t height,
                           const std::function<std::array<std::uint8_t, 3>(std::uint32_t x, std::uint32_t y)>& pixel);

// Gzip of `bytes` (for answers that announce Content-Encoding: gzip themselves).
std::string gzip_bytes(const std::string& bytes);

}  // namespace thevorn_fakes
