/*
 * Derives a stable voice identity from a platform token and builds signed tokens for joining a
 * voice room. Neither function keeps state, so two programs given the same inputs agree on the
 * identity without exchanging anything. The access token also depends on the system clock.
 */
#include "voice_grant.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <chrono>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

// Leaves out the '=' padding, as JWTs require. Bits already written may remain in value, but the
// mask drops them. The single byte 77 gives 19, 'T', and its last two bits, shifted up by 4, give
// 16, 'Q'.
std::string base64url(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kDigits[(value >> bits) & 63];
        }
    }
    if (bits > 0) out += kDigits[(value << (6 - bits)) & 63];
    return out;
}

}  // namespace

std::string voice_identity(std::string_view platform_token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(platform_token.data()), platform_token.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "v-";
    for (int i = 0; i < 8; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string voice_access_token(std::string_view secret, std::string_view identity, std::string_view name,
                               std::string_view room, long ttl_seconds) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    // Times are whole seconds since 1970. Text that is not valid UTF-8 makes dump() throw.
    const nlohmann::json claims = {{"sub", identity},
                                   {"name", name},
                                   {"iat", now},
                                   {"exp", now + ttl_seconds},
                                   {"video", {{"room", room}, {"roomJoin", true}, {"canPublish", true}, {"canSubscribe", true}}}};
    // The signature covers this encoded text, so the same string has to be sent; dumping the JSON
    // again could change it.
    const std::string signing_input = base64url(header.dump()) + "." + base64url(claims.dump());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac, &mac_size);
    // Encodes the 32 raw bytes of the MAC, not their hex form.
    return signing_input + "." + base64url(std::string_view(reinterpret_cast<const char*>(mac), mac_size));
}

}  // namespace thevorn_fakes
