#pragma once
// The requests a loopback fake has seen, in arrival order, for tests to read and wait on. Any
// record type with a `path` member.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace thevorn_fakes {

template <class Request>
class RequestLog {
public:
    void record(Request request) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(request));
        }
        changed_.notify_all();
    }
    std::vector<Request> all() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t count(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return count_locked(path);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    // Whether `count` requests for `path` arrived within `wait`.
    bool wait_for(const std::string& path, std::size_t count, std::chrono::milliseconds wait) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return count_locked(path) >= count; });
    }

private:
    std::size_t count_locked(const std::string& path) const {
        return static_cast<std::size_t>(
            std::count_if(seen_.begin(), seen_.end(), [&](const Request& r) { return r.path == path; }));
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> seen_;
};

}  // namespace thevorn_fakes
