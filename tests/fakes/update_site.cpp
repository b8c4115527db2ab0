/*
 * Answers GET requests for a manifest, its signature and an executable, all derived from one offer
 * that can change while serving. The manifest is built from the offer's fields on request, so the
 * signature request builds it again and signs that text. The chosen fault bends one of these
 * steps, and the download count feeds back into the manifest when the offer is for one download.
 * Setters and request handler share the fields under one mutex.
 */
#include "update_site.hpp"

#include <httplib.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

}  // namespace

UpdateSite::UpdateSite()
    : LoopbackFake([this](const httplib::Request& req, httplib::Response& res) { handle(req, res); }) {}

// The handler uses members of this class, which are gone before the base destructor runs, so
// serving has to end here.
UpdateSite::~UpdateSite() { stop(); }

void UpdateSite::handle(const httplib::Request& req, httplib::Response& res) {
    const auto ticket = record(req);
    if (req.method != "GET") {
        res.status = 405;
        return;
    }
    std::unique_lock lock(mutex_);
    if (req.path == "/downloads/overlay/version.json") {
        if (fault_ == UpdateSiteFault::NotFound) {
            res.status = 404;
            return;
        }
        if (fault_ == UpdateSiteFault::ServerError) {
            res.status = 500;
            return;
        }
        auto body = current_manifest_locked();
        // Adds a space before the last byte, the newline of a built manifest: the JSON still
        // parses, but its bytes differ from those the signature request signs.
        if (fault_ == UpdateSiteFault::Tampered) body.insert(body.end() - 1, ' ');
        res.set_content(body, "application/json");
        return;
    }
    if (req.path == "/downloads/overlay/version.json.sig") {
        if (fault_ == UpdateSiteFault::Unsigned) {
            res.status = 404;
            return;
        }
        const auto body = current_manifest_locked();
        const auto& signer = fault_ == UpdateSiteFault::OtherKey ? other_signer_ : signer_;
        res.set_content(signer.sign(body), "application/octet-stream");
        return;
    }
    if (req.path != kUpdateDownloadPath) {
        res.status = 404;
        return;
    }
    if (fault_ == UpdateSiteFault::Hold) {
        // Waiting with the mutex held would block the setters and other requests. The fault is
        // read again afterwards, so one set during the wait decides this answer.
        lock.unlock();
        hold(ticket);
        lock.lock();
    }
    if (fault_ == UpdateSiteFault::DownloadNotFound) {
        res.status = 404;
        return;
    }
    if (fault_ == UpdateSiteFault::RedirectElsewhere) {
        res.set_redirect("http://127.0.0.2:9/elsewhere", 302);
        return;
    }
    auto bytes = executable_;
    if (fault_ == UpdateSiteFault::Oversize) bytes += std::string(4096, 'x');
    // Missing and redirected answers return before this, so they do not use up a one-time offer.
    ++downloads_;
    res.set_content(bytes, "application/octet-stream");
}

void UpdateSite::offer(std::string latest, std::string min_version, std::string executable,
                       std::optional<std::string> download_url) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(latest);
    min_version_ = std::move(min_version);
    executable_ = std::move(executable);
    download_url_ = std::move(download_url);
    manifest_body_.reset();
}

void UpdateSite::set_manifest_body(std::string body) {
    std::lock_guard lock(mutex_);
    manifest_body_ = std::move(body);
}

void UpdateSite::offer_once(bool once) {
    std::lock_guard lock(mutex_);
    once_ = once;
}

void UpdateSite::set_fault(UpdateSiteFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

std::string UpdateSite::manifest_body() const {
    std::lock_guard lock(mutex_);
    return current_manifest_locked();
}

// The caller holds mutex_, which is not recursive, so no method of this class that locks it may be
// called from here. A fixed body wins over the offer and the one-time rule.
std::string UpdateSite::current_manifest_locked() const {
    if (manifest_body_) return *manifest_body_;
    const bool offered = !(once_ && downloads_.load() > 0);
    nlohmann::ordered_json manifest;
    manifest["latest"] = offered ? latest_ : "0.2.114";
    manifest["minVersion"] = min_version_;
    manifest["notes"] = "Demo release";
    manifest["downloadExe"] = download_url_ ? *download_url_ : origin() + kUpdateDownloadPath;
    manifest["sha256"] = sha256_hex(fault_ == UpdateSiteFault::WrongSha256 ? executable_ + "?" : executable_);
    manifest["size"] = executable_.size() + (fault_ == UpdateSiteFault::WrongSize ? 1 : 0);
    return manifest.dump(2) + "\n";
}

}  // namespace thevorn_fakes
