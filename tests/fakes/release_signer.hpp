#pragma once
// An Ed25519 key pair made at test time, standing for the maker's release key: it signs
// manifests the way `tools/sign-release` does (`openssl pkeyutl -sign -rawin`).
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace thevorn_fakes {

class ReleaseSigner {
public:
    ReleaseSigner();  // a fresh key pair
    ~ReleaseSigner();
    ReleaseSigner(const ReleaseSigner&) = delete;
    ReleaseSigner& operator=(const ReleaseSigner&) = delete;

    // The 64 raw signature bytes over exactly `message`.
    std::string sign(std::string_view message) const;
    // Base64 of the 32 raw public-key bytes (the form THEVORN_UPDATE_PUBLIC_KEY takes).
    std::string public_key_base64() const;
    // The same key as PEM ("-----BEGIN PUBLIC KEY-----").
    std::string public_key_pem() const;
    // The private key as PEM, for a test of the signing tool only.
    std::string private_key_pem() const;

private:
    EVP_PKEY* key_ = nullptr;
};

}  // namespace thevorn_fakes
