// A certificate authority made at test time and one server certificate it signs, so that the
// TLS tests need no files of their own and no key ever leaves the test's folder.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "room_fake.hpp"

namespace thevorn_fakes {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key make_key() { return Key(EVP_EC_gen("P-256")); }

// Issuer and subject go into the context because some values are computed from them: "hash" takes
// the key identifier from the subject's public key, so the key must be set before this call.
// X509_add_ext() stores a copy, hence the free.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext != nullptr) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Returns an unsigned certificate: the caller adds the extensions and signs last, since the
// signature covers them. A null issuer makes the certificate name itself as issuer.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial) {
    Cert cert(X509_new());
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, which tolerates clocks that differ a little, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    // This name belongs to the certificate and must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Writes one object per call: the certificate if there is one, otherwise the key, unencrypted
// because no cipher is given.
bool write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    const bool ok = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                    : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    return ok;
}

}  // namespace

// Builds the authority first, because the server certificate takes its issuer name and its
// signature from it. A failed key, signature or write returns empty paths.
TestTlsFiles make_test_tls(const std::string& dir, const std::vector<std::string>& names) {
    std::filesystem::create_directories(dir);
    Key ca_key = make_key();
    Key server_key = make_key();
    if (!ca_key || !server_key) return {};
    Cert ca = make_cert(ca_key.get(), "thevorn test authority", nullptr, 1);
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) return {};

    Cert server = make_cert(server_key.get(), names.empty() ? "localhost" : names.front(), ca.get(), 2);
    std::string alt;
    for (const auto& n : names) {
        const bool ip = !n.empty() && (std::isdigit(static_cast<unsigned char>(n[0])) || n.find(':') != std::string::npos);
        alt += (alt.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
    }
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    if (!alt.empty()) add_extension(server.get(), ca.get(), NID_subject_alt_name, alt);
    if (X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0) return {};

    TestTlsFiles files{(std::filesystem::path(dir) / "ca.pem").string(), (std::filesystem::path(dir) / "server.pem").string(),
                       (std::filesystem::path(dir) / "server.key").string()};
    if (!write_pem(files.ca_file, ca.get(), nullptr) || !write_pem(files.cert_file, server.get(), nullptr) ||
        !write_pem(files.key_file, nullptr, server_key.get())) {
        return {};
    }
    return files;
}

}  // namespace thevorn_fakes
