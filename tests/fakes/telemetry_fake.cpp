#include "telemetry_fake.hpp"

#include <httplib.h>

#include <atomic>
#include <cctype>

namespace thevorn_fakes {

TelemetryFake::TelemetryFake() : server_(std::make_unique<httplib::Server>()) {
    server_->Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        TelemetryRequest seen{req.path, {}, req.body};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            seen.headers[lower] = value;
        }
        std::unique_lock lock(mutex_);
        if (callback_) callback_(seen);
        log_.record(std::move(seen));
        if (fault_ == TelemetryFault::Hold) {
            const auto generation = release_generation_;
            changed_.wait(lock, [&] { return release_generation_ != generation || stopping_; });
        }
        if (fault_ == TelemetryFault::ServerError) {
            res.status = 500;
            return;
        }
        res.status = 204;
    });
}

TelemetryFake::~TelemetryFake() { stop(); }

bool TelemetryFake::start(int port) {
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

void TelemetryFake::stop() {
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

std::string TelemetryFake::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TelemetryFake::set_fault(TelemetryFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void TelemetryFake::release_all() {
    {
        std::lock_guard lock(mutex_);
        ++release_generation_;
    }
    changed_.notify_all();
}

void TelemetryFake::on_request(std::function<void(const TelemetryRequest&)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

}  // namespace thevorn_fakes
