#include "store/settings_channel.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace thevorn_overlay_lib::store {
namespace {

// Longest real wait between looks at the clock; an injected clock moves without waking us.
constexpr std::chrono::milliseconds kClockPoll{10};

}  // namespace

bool SettingsChannel::send(base::Json tree) { return send(std::make_shared<const base::Json>(std::move(tree))); }

bool SettingsChannel::send(std::shared_ptr<const base::Json> tree) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        queue_.push_back(StampedTree{std::move(tree), clock_.mono_now()});
    }
    cv_.notify_all();
    return true;
}

void SettingsChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool SettingsChannel::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::optional<StampedTree> SettingsChannel::receive() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) {
        return std::nullopt;
    }
    StampedTree front = std::move(queue_.front());
    queue_.pop_front();
    return front;
}

SettingsChannel::Next SettingsChannel::receive_until(base::MonoTime deadline, StampedTree& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!queue_.empty()) {
            if (queue_.front().sent > deadline) {
                return Next::Deadline;
            }
            out = std::move(queue_.front());
            queue_.pop_front();
            return Next::Tree;
        }
        if (closed_) {
            return Next::Closed;
        }
        const base::MonoTime now = clock_.mono_now();
        if (now >= deadline) {
            return Next::Deadline;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        cv_.wait_for(lock, std::min<std::chrono::nanoseconds>(remaining, kClockPoll));
    }
}

}  // namespace thevorn_overlay_lib::store
