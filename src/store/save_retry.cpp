#include "store/save_retry.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/log.hpp"
#include "base/thread.hpp"

namespace thevorn_overlay_lib::store {
namespace {

// Longest real wait between looks at the clock; an injected clock moves without waking us.
constexpr std::chrono::milliseconds kRetryClockPoll{10};

}  // namespace

SaveRetry::SaveRetry(std::string thread_name, base::Clock& clock, std::function<bool()> attempt,
                     std::chrono::nanoseconds delay)
    : thread_name_(std::move(thread_name)), clock_(clock), attempt_(std::move(attempt)), delay_(delay) {}

SaveRetry::~SaveRetry() { stop(); }

void SaveRetry::arm() {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    armed_ = true;
    due_ = clock_.mono_now() + delay_;
    if (!thread_.joinable()) {
        try {
            thread_ = base::spawn_joinable(thread_name_, [this] { run(); });
        } catch (const std::system_error& error) {
            // Without a thread the next change or the quit still saves.
            base::log::get("thevorn_overlay_lib::store")->warn("no thread to retry a failed save: {}", error.what());
        }
    }
    cv_.notify_all();
}

void SaveRetry::stop() {
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ending = std::move(thread_);
    }
    cv_.notify_all();
    if (ending.joinable()) ending.join();
}

void SaveRetry::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (!armed_) {
            cv_.wait(lock, [&] { return armed_ || stopping_; });
            continue;
        }
        const base::MonoTime now = clock_.mono_now();
        if (now < due_) {
            const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(due_ - now);
            cv_.wait_for(lock, std::min<std::chrono::nanoseconds>(remaining, kRetryClockPoll));
            continue;
        }
        armed_ = false;
        lock.unlock();
        const bool done = attempt_();
        lock.lock();
        // A failure inside the attempt may have armed again already; keep its later time.
        if (!done && !armed_) {
            armed_ = true;
            due_ = clock_.mono_now() + delay_;
        }
    }
}

}  // namespace thevorn_overlay_lib::store
