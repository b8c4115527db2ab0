#pragma once
// Ed25519 signature checks on OpenSSL's EVP interface (releases are signed with
// `openssl pkeyutl -sign -rawin`).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// A public key written as PEM ("-----BEGIN PUBLIC KEY-----", what `openssl pkey -pubout` writes)
// or as the base64 of its 32 raw bytes.
Result<Ed25519PublicKey> parse_ed25519_public_key(std::string_view text);

// A signature given as its 64 raw bytes or as their base64 (surrounding white space allowed).
Result<std::string> read_ed25519_signature(std::string_view bytes);

// True only when `signature` (64 raw bytes) is the key's signature over exactly `message`.
bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message, std::string_view signature);

// Standard base64 with padding; nullopt-like failure for anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace base
