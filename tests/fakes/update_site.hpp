#pragma once
// A loopback stand-in for the platform's download area: "/downloads/overlay/version.json",
// its signature "version.json.sig" (by a key pair made when the site is made) and the offered
// executable. Switches for every way the site or a forger can fail the updater.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "loopback_fake.hpp"
#include "release_signer.hpp"

namespace thevorn_fakes {

inline constexpr const char* kUpdateDownloadPath = "/downloads/overlay/thevorn-overlay";

enum class UpdateSiteFault {
    None,
    Unsigned,           // no "version.json.sig" (404)
    OtherKey,           // signed by another key pair
    Tampered,           // the manifest changed after signing
    WrongSha256,        // the manifest names another digest
    WrongSize,          // the manifest names another size
    Oversize,           // the executable is served with more bytes than the manifest names
    NotFound,           // 404 for the manifest
    ServerError,        // 500 for the manifest
    DownloadNotFound,   // 404 for the executable
    Hold,               // the executable's answer waits until release_all()
    RedirectElsewhere,  // the executable answers 302 to another host
};

class UpdateSite : public LoopbackFake {
public:
    UpdateSite();
    ~UpdateSite();

    // The offer: versions and the executable's bytes; the manifest names its sha256 and size and
    // downloadExe under this site. `download_url` replaces that address when set.
    void offer(std::string latest, std::string min_version, std::string executable,
               std::optional<std::string> download_url = std::nullopt);
    // The manifest's exact body (signed as it stands), for the version table.
    void set_manifest_body(std::string body);
    // After one download of the executable the manifest offers nothing newer ("0.2.114").
    void offer_once(bool once);
    void set_fault(UpdateSiteFault fault);

    const ReleaseSigner& signer() const { return signer_; }
    std::size_t downloads() const { return downloads_.load(); }
    std::string manifest_body() const;

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    std::string current_manifest_locked() const;

    ReleaseSigner signer_;
    ReleaseSigner other_signer_;
    mutable std::mutex mutex_;
    UpdateSiteFault fault_ = UpdateSiteFault::None;
    std::string latest_ = "0.2.114";
    std::string min_version_ = "0.2.0";
    std::string executable_;
    std::optional<std::string> download_url_;
    std::optional<std::string> manifest_body_;
    bool once_ = false;
    std::atomic<std::size_t> downloads_{0};
};

}  // namespace thevorn_fakes
