/*
 * Computes SHA-256 through OpenSSL's EVP interface, piecewise with update and finish, or in one
 * call for a buffer or a file. The hasher owns its context, which takes input from construction on
 * and again after finish.
 */
#include "base/sha256.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <new>
#include <vector>

#include <fmt/format.h>

namespace base {

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // Only an allocation failure can stop these two.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size);
    // A finalised context takes no more updates, so it is started afresh here and the object can
    // hash another message.
    EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fmt::format("open {}: cannot read", path.string()));
    Sha256 hasher;
    std::vector<char> buffer(std::size_t{64} * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short, so gcount gives the bytes to hash: a 100000-byte file
        // yields 65536, then 34464.
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    // The loop also ends at a normal end of file; only the bad bit marks an I/O error.
    if (in.bad()) return fail(fmt::format("read {}: failed", path.string()));
    return hasher.finish();
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

}  // namespace base
