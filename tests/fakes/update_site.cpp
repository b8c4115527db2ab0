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

UpdateSite::UpdateSite() : server_(std::make_unique<httplib::Server>()) {
    server_->Get("/downloads/overlay/version.json", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (fault_ == UpdateSiteFault::NotFound) {
            res.status = 404;
            return;
        }
        if (fault_ == UpdateSiteFault::ServerError) {
            res.status = 500;
            return;
        }
        auto body = current_manifest_locked();
        if (fault_ == UpdateSiteFault::Tampered) body.insert(body.size() - 1, " ");
        res.set_content(body, "application/json");
    });
    server_->Get("/downloads/overlay/version.json.sig", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (fault_ == UpdateSiteFault::Unsigned) {
            res.status = 404;
            return;
        }
        const auto body = current_manifest_locked();
        const auto& signer = fault_ == UpdateSiteFault::OtherKey ? other_signer_ : signer_;
        res.set_content(signer.sign(body), "application/octet-stream");
    });
    server_->Get(kUpdateDownloadPath, [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        if (fault_ == UpdateSiteFault::Hold) {
            const auto generation = release_generation_;
            changed_.wait(lock, [&] { return release_generation_ != generation || stopping_; });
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
        ++downloads_;
        res.set_content(bytes, "application/octet-stream");
    });
}

UpdateSite::~UpdateSite() { stop(); }

bool UpdateSite::start(int port) {
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return false;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, finished] {
        server_->listen_after_bind();
        finished->store(true);
    });
    while (!server_->is_running() && !finished->load()) std::this_thread::yield();
    return !finished->load();
}

void UpdateSite::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++release_generation_;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string UpdateSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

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

void UpdateSite::release_all() {
    {
        std::lock_guard lock(mutex_);
        ++release_generation_;
    }
    changed_.notify_all();
}

std::string UpdateSite::manifest_body() const {
    std::lock_guard lock(mutex_);
    return current_manifest_locked();
}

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
