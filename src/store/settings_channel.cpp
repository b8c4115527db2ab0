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

bool SettingsChannel::send(std::shared_ptr<const base::Json> tree, std::shared_ptr<const base::Json>* handed_back) {
    std::shared_ptr<const base::Json> superseded;  // let go after the lock, on this thread
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        const base::MonoTime now = clock_.mono_now();
        if (!queue_.empty() && now <= queue_.back().newest.sent + quiet_) {
            superseded = std::exchange(queue_.back().newest.tree, std::move(tree));
            queue_.back().newest.sent = now;
        } else {
            queue_.push_back(Queued{StampedTree{std::move(tree), now}, now});
        }
        wake = receiver_waiting_;
    }
    if (wake) {
        cv_.notify_all();
    }
    if (handed_back) *handed_back = std::move(superseded);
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
    receiver_waiting_ = true;
    cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    receiver_waiting_ = false;
    if (queue_.empty()) {
        return std::nullopt;
    }
    StampedTree front = std::move(queue_.front().newest);
    queue_.pop_front();
    return front;
}

// Trees that arrive before the deadline are looked at only when it passes: the writer sleeps
// through a burst instead of waking for each tree.
SettingsChannel::Next SettingsChannel::receive_until(base::MonoTime deadline, StampedTree& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const base::MonoTime now = clock_.mono_now();
        if (closed_ || now >= deadline) {
            if (queue_.empty()) {
                return closed_ ? Next::Closed : Next::Deadline;
            }
            if (queue_.front().first_sent > deadline) {
                return Next::Deadline;
            }
            out = std::move(queue_.front().newest);
            queue_.pop_front();
            return Next::Tree;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        cv_.wait_for(lock, std::min<std::chrono::nanoseconds>(remaining, kClockPoll));
    }
}

}  // namespace thevorn_overlay_lib::store
