/*
 * Makes a fresh Ed25519 key with OpenSSL, signs messages with it and hands out either half of the
 * pair as text. The constructor creates the key, the other methods only read that one handle, and
 * the destructor frees it. Failed key generation or signing throws.
 */
#include "release_signer.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <vector>

namespace thevorn_fakes {
namespace {

// Takes ownership of `bio`. The text is copied first because the memory belongs to the BIO and
// goes with it.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

}  // namespace

ReleaseSigner::ReleaseSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (key_ == nullptr) throw std::runtime_error("Ed25519 key generation failed");
}

ReleaseSigner::~ReleaseSigner() { EVP_PKEY_free(key_); }

std::string ReleaseSigner::sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the message goes through in one
    // call.
    const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || size != 64) throw std::runtime_error("Ed25519 signing failed");
    return signature;
}

std::string ReleaseSigner::public_key_base64() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    // 32 bytes encode to 44 characters; EVP_EncodeBlock also writes a terminating zero, and the
    // resize drops the surplus.
    std::string out(48, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string ReleaseSigner::public_key_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    return bio_text(bio);
}

std::string ReleaseSigner::private_key_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key_, nullptr, nullptr, 0, nullptr, nullptr);
    return bio_text(bio);
}

}  // namespace thevorn_fakes
