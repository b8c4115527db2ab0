/*
 * Builds PNG files in memory by appending the signature and then the IHDR, IDAT and IEND chunks to
 * a string. Each encoder first lays out the raw scanlines, a filter byte followed by the pixels,
 * and has them deflated in one call; the pixels come from one grey level, a formula or a callback.
 * The gzip helper shares that compressor and differs only in the wrapper it asks zlib for. A zlib
 * failure surfaces as std::runtime_error.
 */
#include "png_writer.hpp"

#include <zlib.h>

#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace thevorn_fakes {
namespace {

// PNG stores integers high byte first, so a width of 780 (0x030C) is written as 00 00 03 0C.
void put_u32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data, which is why the two are
// joined before the checksum is taken. `type` must point to at least four characters.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type, 4);
    typed += data;
    out += typed;
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// `window_bits` picks the wrapper: 15 gives the zlib stream that IDAT requires, and adding 16
// gives gzip.
std::string deflate_stream(const std::string& raw, int window_bits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out;
    // A single Z_FINISH call has to take the whole input, so the buffer starts at zlib's
    // worst-case size and is cut to the bytes written afterwards.
    out.resize(deflateBound(&zs, static_cast<uLong>(raw.size())) + 64);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

std::string encode_grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    // The explicit length matters: without it the string would end at its first zero byte.
    header += std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, greyscale, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    std::string row(static_cast<std::size_t>(width) + 1, static_cast<char>(grey));
    row[0] = '\0';  // filter type: none
    std::string raw;
    raw.reserve(row.size() * height);
    for (std::uint32_t y = 0; y < height; ++y) raw += row;
    put_chunk(png, "IDAT", deflate_stream(raw, 15));
    put_chunk(png, "IEND", {});
    return png;
}

// The lock stays held while encoding, so two threads asking for the same new size do the work
// once. Map entries do not move, so a returned reference stays valid when other sizes are added.
const std::string& cached_grey_png(std::uint32_t width, std::uint32_t height) {
    static std::mutex mutex;
    static std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> cache;
    std::lock_guard lock(mutex);
    auto [it, inserted] = cache.try_emplace({width, height});
    if (inserted) it->second = encode_grey_png(width, height);
    return it->second;
}

std::string encode_map_picture_png(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    std::string raw;
    raw.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
    const auto rgb = [&raw](int r, int g, int b) {
        raw.push_back(static_cast<char>(r));
        raw.push_back(static_cast<char>(g));
        raw.push_back(static_cast<char>(b));
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x) {
            // Scaled so that the picture looks the same at any tile size.
            const double u = 780.0 * x / width;
            const double v = 780.0 * y / height;
            const double wave = std::sin(u / 37) * std::cos(v / 53) + 0.5 * std::sin((u + v) / 23) + 0.3 * std::cos((u - 2 * v) / 17);
            const double nx = u / 780.0 - 0.5;
            const double ny = v / 780.0 - 0.5;
            // Distance from the centre, with `wave` roughening the shoreline. The top left corner
            // has nx = ny = -0.5 and wave = 0.3, so coast is about 0.83 and the pixel is sea.
            const double coast = std::hypot(nx * 1.1, ny * 1.2) + 0.05 * wave;
            if (coast > 0.47) {
                rgb(22, 48, 64);
            } else if (coast > 0.45) {
                rgb(196, 180, 128);
            } else if (std::abs(ny - 0.25 * std::sin(nx * 7)) < 0.008) {
                // The river follows a sine curve through the centre; it is tested after sea and
                // beach, so it stops at the shore.
                rgb(46, 96, 112);
            } else if (wave > 1.1) {
                rgb(120, 112, 96);
            } else {
                // Here wave lies between -1.8 and 1.1, which keeps red within 26 to 55 and green
                // within 25 to 97, so both fit a byte.
                rgb(44 + static_cast<int>(10 * wave), 70 + static_cast<int>(25 * wave), 40);
            }
        }
    }
    put_chunk(png, "IDAT", deflate_stream(raw, 15));
    put_chunk(png, "IEND", {});
    return png;
}

std::string encode_rgb_png(std::uint32_t width, std::uint32_t height,
                           const std::function<std::array<std::uint8_t, 3>(std::uint32_t x, std::uint32_t y)>& pixel) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    std::string raw;
    raw.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto rgb = pixel(x, y);
            raw.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
        }
    }
    put_chunk(png, "IDAT", deflate_stream(raw, 15));
    put_chunk(png, "IEND", {});
    return png;
}

std::string gzip_bytes(const std::string& bytes) { return deflate_stream(bytes, 15 + 16); }

}  // namespace thevorn_fakes
