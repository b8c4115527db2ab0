/*
 * Makes random version 4 UUIDs as lower-case text, and short ids from a prefix and the start of
 * such a UUID.
 */
#include "base/ids.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

namespace base {

std::string uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // OpenSSL's generator failing is near impossible; fall back to the OS source.
        std::random_device device;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
    }
    // The high nibble of byte 6 becomes the version, 4 (0xAB gives 0x4B); the top two bits of byte
    // 8 become the variant, binary 10 (0xFF gives 0xBF).
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    return out;
}

std::string prefixed_id(std::string_view prefix) {
    // These eight digits end before the first dash and the version digit, so all 32 bits are
    // random.
    return std::string(prefix) + uuid_v4().substr(0, 8);
}

}  // namespace base
