/*
 * Checks Ed25519 signatures with OpenSSL. Key text and signature bytes are first brought to their
 * raw 32 and 64 byte forms, through a shared base64 decoder where needed, and the verifier then
 * takes only those raw forms. Parsing failures come back as error texts, while verification
 * answers a plain false for a bad signature and an OpenSSL failure alike.
 */
#include "base/ed25519.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

namespace base {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The result is a view into the caller's text. All-blank input gives an empty view, which
// decode_base64 refuses.
std::string_view trim_ascii(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return fail("not base64");
    // EVP_DecodeBlock skips blanks at the ends by itself; this check makes them an error, so
    // callers trim first.
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) return fail("not base64");
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0) return fail("not base64");
    // EVP_DecodeBlock keeps the padding's zero bytes.
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    // A 32-byte key is 44 characters ending in one "=": 33 bytes decoded, less 1. A 64-byte
    // signature is 88 characters ending in "==": 66 less 2.
    out.resize(static_cast<std::size_t>(size) - padding);
    return out;
}

Result<Ed25519PublicKey> parse_ed25519_public_key(std::string_view text) {
    const auto trimmed = trim_ascii(text);
    Ed25519PublicKey key{};
    if (trimmed.starts_with("-----BEGIN")) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(trimmed.data(), static_cast<int>(trimmed.size())));
        if (!bio) return fail("public key: out of memory");
        std::unique_ptr<EVP_PKEY, PkeyFree> pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        // The PEM reader accepts other key types too, such as RSA, so the type is checked before
        // the raw bytes are taken.
        if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) return fail("public key: not an Ed25519 PEM key");
        std::size_t size = key.size();
        if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &size) != 1 || size != key.size()) {
            return fail("public key: not an Ed25519 PEM key");
        }
        return key;
    }
    auto raw = decode_base64(trimmed);
    if (!raw || raw->size() != key.size()) return fail("public key: expected PEM or the base64 of 32 bytes");
    std::copy(raw->begin(), raw->end(), key.begin());
    return key;
}

Result<std::string> read_ed25519_signature(std::string_view bytes) {
    // Tested before any trimming, since a raw signature may begin or end with a byte that equals a
    // blank.
    if (bytes.size() == 64) return std::string(bytes);
    auto decoded = decode_base64(trim_ascii(bytes));
    if (!decoded || decoded->size() != 64) return fail("signature: expected 64 bytes or their base64");
    return std::move(*decoded);
}

bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message, std::string_view signature) {
    if (signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest stays null because Ed25519 does its own hashing; it also needs the whole message
    // in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match; 0 and negative results both become false.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace base
