#include "loopback_fake.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace thevorn_fakes {

std::string FakeRequest::header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackFake::LoopbackFake(Handler handler) : server_(std::make_unique<httplib::Server>()) {
    server_->Get(R"(/.*)", handler);
    server_->Post(R"(/.*)", handler);
    server_->Put(R"(/.*)", handler);
    server_->Patch(R"(/.*)", handler);
    server_->Delete(R"(/.*)", handler);
}

LoopbackFake::~LoopbackFake() { stop(); }

bool LoopbackFake::start(int port) {
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    // Both branches leave -1 after a failed bind. No thread exists then, so a later stop() skips
    // the join.
    if (port_ <= 0) return false;
    // Lets the wait below end when listen_after_bind() returns without ever running; is_running()
    // alone would spin forever.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, finished] {
        server_->listen_after_bind();
        finished->store(true);
    });
    // stop() before the accept loop runs would be lost and the loop would never end.
    while (!server_->is_running() && !finished->load()) std::this_thread::yield();
    return !finished->load();
}

void LoopbackFake::stop() {
    {
        std::lock_guard lock(hold_mutex_);
        // Handlers must be let go before the join, which waits for them. The flag is not reset, so
        // any hold() after this returns at once.
        stopping_ = true;
        ++generation_;
    }
    released_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackFake::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackFake::release_all() {
    {
        std::lock_guard lock(hold_mutex_);
        ++generation_;
    }
    released_.notify_all();
}

FakeRequest LoopbackFake::seen(const httplib::Request& req) {
    FakeRequest request{req.method, req.path, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Names differing only in case share one entry, and a repeated header keeps the value
        // visited last.
        request.headers[lower] = value;
    }
    return request;
}

std::uint64_t LoopbackFake::record(FakeRequest request) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(hold_mutex_);
        ticket = generation_;
    }
    log_.record(std::move(request));
    return ticket;
}

void LoopbackFake::hold(std::uint64_t ticket) const {
    std::unique_lock lock(hold_mutex_);
    // With ticket 3, a release that already came has made the counter 4, so the wait ends
    // immediately instead of missing the wake-up.
    released_.wait(lock, [&] { return generation_ != ticket || stopping_; });
}

}  // namespace thevorn_fakes
