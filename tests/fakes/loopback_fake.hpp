#pragma once
// The kit every HTTP fake stands on: a loopback server (127.0.0.1, a free port or a given one)
// that hands every request to the fake on a thread of its own, the log of the requests seen,
// per-path switches for the ways a service fails, and the gate that holds answers back until a
// test releases them (or the fake stops).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request_log.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace thevorn_fakes {

// A request as a fake saw it.
struct FakeRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // path and query exactly as sent
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    bool has_header(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
    std::string header(const std::string& lower_name) const;
};

// One switch per path; a path without one reads as the switch's first value (None).
template <class Switch>
class PathSwitches {
public:
    void set(const std::string& path, Switch value) {
        std::lock_guard lock(mutex_);
        values_[path] = value;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
    }
    Switch at(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(path);
        return it == values_.end() ? Switch{} : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Switch> values_;
};

class LoopbackFake {
public:
    LoopbackFake(const LoopbackFake&) = delete;
    LoopbackFake& operator=(const LoopbackFake&) = delete;

    // Binds 127.0.0.1 on a free port (or `port`) and serves on a thread of its own.
    bool start(int port = 0);
    // Held answers go out, then the server stops. A fake calls it first in its destructor, while
    // what its handler reads still exists.
    void stop();
    std::string origin() const;  // "http://127.0.0.1:<port>"
    int port() const { return port_; }
    // Answers held back so far go out.
    void release_all();

    std::vector<FakeRequest> requests() const { return log_.all(); }
    std::size_t request_count(const std::string& path) const { return log_.count(path); }
    void clear_requests() { log_.clear(); }
    // Blocks until `count` requests for `path` arrived, or the wait ends; true when they did.
    bool wait_for_requests(const std::string& path, std::size_t count,
                           std::chrono::milliseconds wait = std::chrono::seconds(20)) const {
        return log_.wait_for(path, count, wait);
    }

protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // `handler` answers every method on every path.
    explicit LoopbackFake(Handler handler);
    ~LoopbackFake();

    // Logs the request. The answer is the hold ticket to wait on should it be held, taken before
    // the request shows in the log: a test that sees it and then releases finds it let through.
    std::uint64_t record(const httplib::Request& req) { return record(seen(req)); }
    std::uint64_t record(FakeRequest request);
    static FakeRequest seen(const httplib::Request& req);
    // Waits until release_all() or stop() comes after `ticket`.
    void hold(std::uint64_t ticket) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    RequestLog<FakeRequest> log_;
    mutable std::mutex hold_mutex_;
    mutable std::condition_variable released_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace thevorn_fakes
