/*
 * Encrypts and decrypts user data with AES-256-GCM under a key that a UserDataKeyStore supplies. A
 * blob is laid out as magic, version, nonce, ciphertext and tag, and the two internal functions
 * that write and read it must agree on that order. Protecting may make the key on first use;
 * unprotecting checks the blob's form first and then only looks for an existing key. Failures come
 * back as error texts, not exceptions.
 */
#include "platform/user_data.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'T', 'V', 'P', 'D'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = kMagic.size() + 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 5 + 12 + 16 = 33 bytes, which is also the size of a blob that protects empty data.
constexpr std::size_t kOverhead = kHeaderSize + kNonceSize + kTagSize;
// OpenSSL takes lengths as int; the sizes stay well inside it.
constexpr std::size_t kMaxPlainSize = static_cast<std::size_t>(INT_MAX) - kOverhead;

// The error texts keep the form of the system messages the callers were written against:
// a sentence and the code as 0x followed by eight upper-case hexadecimal digits.
constexpr std::uint32_t kInvalidData = 0x8007000D;       // ERROR_INVALID_DATA as an HRESULT
constexpr std::uint32_t kInvalidParameter = 0x80070057;  // ERROR_INVALID_PARAMETER as an HRESULT
constexpr std::uint32_t kBadKeyState = 0x8009000B;       // NTE_BAD_KEY_STATE
constexpr std::uint32_t kFail = 0x80004005;              // E_FAIL

// For example, the message "The encryption failed." with kFail becomes "The encryption failed.
// (0x80004005)".
std::unexpected<std::string> failure(std::string_view message, std::uint32_t code) {
    return base::fail(fmt::format("{} (0x{:08X})", message, code));
}

std::unexpected<std::string> invalid_data() { return failure("The data is invalid.", kInvalidData); }

// The full stop is added here, so the detail should come without one.
std::unexpected<std::string> key_store_failure(const std::string& detail) {
    return failure(fmt::format("The user data key is unavailable: {}.", detail), kFail);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The caller must have held data.size() to kMaxPlainSize, because the lengths are cast to int
// below.
base::Result<std::vector<std::uint8_t>> seal_blob(const UserDataKey& key, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> blob(kOverhead + data.size());
    std::copy(kMagic.begin(), kMagic.end(), blob.begin());
    blob[kMagic.size()] = kVersion;
    // These pointers stay valid because the blob has its final size from the start. With 10 bytes
    // of data the nonce begins at 5, the ciphertext at 17 and the tag at 27, 43 bytes in all.
    std::uint8_t* nonce = blob.data() + kHeaderSize;
    std::uint8_t* cipher = nonce + kNonceSize;
    std::uint8_t* tag = cipher + data.size();
    // Each blob needs a fresh nonce: using one twice under the same key breaks both the secrecy
    // and the authentication of GCM.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        return failure("The random number source failed.", kFail);
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: cipher first, then the nonce length, then key and nonce. The last update
    // has no output buffer, which makes the header associated data: it stays readable, but
    // changing it breaks the tag.
    bool sealed = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob.data(), static_cast<int>(kHeaderSize)) == 1;
    // With empty data there is nothing to encrypt, and the tag then covers the header alone.
    if (sealed && !data.empty()) {
        sealed = EVP_EncryptUpdate(ctx.get(), cipher, &len, data.data(), static_cast<int>(data.size())) == 1;
    }
    // In GCM the final step writes no ciphertext, so the tag pointer merely serves as a valid
    // output address; the tag can be fetched only after that step.
    sealed = sealed && EVP_EncryptFinal_ex(ctx.get(), tag, &len) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!sealed) {
        OPENSSL_cleanse(blob.data(), blob.size());
        return failure("The encryption failed.", kFail);
    }
    return blob;
}

// The blob must be at least kOverhead long, or the subtraction for cipher_size would wrap around;
// unprotect_user_data checks this before calling.
base::Result<std::vector<std::uint8_t>> open_blob(const UserDataKey& key, std::span<const std::uint8_t> blob) {
    const std::uint8_t* nonce = blob.data() + kHeaderSize;
    const std::uint8_t* cipher = nonce + kNonceSize;
    const std::size_t cipher_size = blob.size() - kOverhead;
    // The tag is handed to OpenSSL through a non-const pointer; it only reads it.
    std::array<std::uint8_t, kTagSize> tag;
    std::memcpy(tag.data(), cipher + cipher_size, kTagSize);

    std::vector<std::uint8_t> plain(cipher_size);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool opened = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob.data(), static_cast<int>(kHeaderSize)) == 1;
    if (opened && cipher_size > 0) {
        opened = EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, static_cast<int>(cipher_size)) == 1;
    }
    // The expected tag must be set before the final step, which does the comparison. Until that
    // succeeds the bytes in plain are unauthenticated, so they are wiped on failure and not
    // returned.
    opened = opened && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
             EVP_DecryptFinal_ex(ctx.get(), plain.data() + plain.size(), &len) == 1;
    if (!opened) {
        // A wrong key and a changed byte look the same: the tag does not match.
        if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
        return invalid_data();
    }
    return plain;
}

}  // namespace

// OPENSSL_cleanse is used because a plain memset just before the object's end may be optimised
// away.
UserDataKey::~UserDataKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

base::Result<UserDataKey> UserDataKey::generate() {
    UserDataKey key;
    if (RAND_bytes(key.bytes_.data(), static_cast<int>(kSize)) != 1) {
        return base::fail("the random number source failed");
    }
    return key;
}

base::Result<std::vector<std::uint8_t>> protect_user_data(UserDataKeyStore& keys,
                                                          std::span<const std::uint8_t> data) {
    // Tested before the store is asked, so data that is too large cannot cause a key to be made.
    if (data.size() > kMaxPlainSize) return failure("The parameter is incorrect.", kInvalidParameter);
    auto key = keys.find_or_make_key();
    if (!key) return key_store_failure(key.error());
    return seal_blob(*key, data);
}

base::Result<std::vector<std::uint8_t>> protect_user_data(UserDataKeyStore& keys, std::string_view data) {
    return protect_user_data(keys, bytes_of(data));
}

// The size is tested first, so the header comparison reads only bytes that exist and the
// subtraction cannot wrap. Exactly 33 bytes pass as a blob of empty data.
base::Result<std::vector<std::uint8_t>> unprotect_user_data(UserDataKeyStore& keys,
                                                            std::span<const std::uint8_t> blob) {
    // The form is checked before the key store is asked: bytes that were never protected
    // (a plain JSON file in place of ours) need no key to be refused.
    if (blob.size() < kOverhead || blob.size() - kOverhead > kMaxPlainSize ||
        !std::equal(kMagic.begin(), kMagic.end(), blob.begin()) || blob[kMagic.size()] != kVersion) {
        return invalid_data();
    }
    // A newly made key could not open an existing blob, so this only looks for one. A failed
    // result means the store could not answer; a successful but empty one means there is no key,
    // which gets its own error code.
    auto key = keys.find_key();
    if (!key) return key_store_failure(key.error());
    if (!*key) return failure("Key not valid for use in specified state.", kBadKeyState);
    return open_blob(**key, blob);
}

base::Result<std::vector<std::uint8_t>> unprotect_user_data(UserDataKeyStore& keys, std::string_view blob) {
    return unprotect_user_data(keys, bytes_of(blob));
}

}  // namespace platform
