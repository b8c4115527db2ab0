#pragma once
// SHA-256 on OpenSSL's EVP interface, whole or piece by piece (downloads hash as they stream).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct evp_md_ctx_st;

namespace base {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // The digest of everything given so far; the hasher starts over afterwards.
    Sha256Digest finish();

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

Sha256Digest sha256(std::string_view bytes);
// The digest of a whole file, read in pieces.
Result<Sha256Digest> sha256_file(const std::filesystem::path& path);

// Bytes as lower-case hexadecimal, two characters per byte, high nibble first.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace base
