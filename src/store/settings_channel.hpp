#pragma once
// The unbounded channel of whole settings trees from any thread to the settings writer.
// Each tree is stamped with the clock's monotonic time when sent, so the writer's debounce
// follows the senders' timeline even when it is scheduled late.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/json.hpp"
#include "base/time.hpp"

namespace thevorn_overlay_lib::store {

// The tree is a snapshot shared with whoever took it (the event, the caller), never changed.
struct StampedTree {
    std::shared_ptr<const base::Json> tree;
    base::MonoTime sent;
};

class SettingsChannel {
public:
    explicit SettingsChannel(base::Clock& clock) : clock_(clock) {}

    // Never blocks. False when the channel is closed (the tree is dropped).
    bool send(base::Json tree);
    bool send(std::shared_ptr<const base::Json> tree);
    // Ends the channel: queued trees are still delivered, later sends fail.
    void close();
    bool closed() const;

    base::Clock& clock() { return clock_; }

    // Receiver side. Waits until a tree is queued or the channel is closed and drained.
    std::optional<StampedTree> receive();

    enum class Next { Tree, Deadline, Closed };
    // Waits for the next event relative to `deadline` on the clock: a tree sent no later than
    // the deadline (moved into `out`), the deadline passing (also when the next queued tree was
    // sent after it), or the channel closing with nothing queued.
    Next receive_until(base::MonoTime deadline, StampedTree& out);

private:
    base::Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<StampedTree> queue_;
    bool closed_ = false;
};

}  // namespace thevorn_overlay_lib::store
