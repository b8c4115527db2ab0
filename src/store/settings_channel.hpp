#pragma once
// The channel of whole settings trees from any thread to the settings writer.
// Each tree is stamped with the clock's monotonic time when sent, so the writer's debounce
// follows the senders' timeline even when it is scheduled late. A tree that a newer one follows
// within the writer's quiet time would never be saved: the newer one takes its place in the
// queue, and the older is let go on the sender's thread (a slider sends one per move).
#include <chrono>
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
    // `quiet`: how long the writer waits after a tree for a newer one.
    explicit SettingsChannel(base::Clock& clock, std::chrono::nanoseconds quiet = {})
        : clock_(clock), quiet_(quiet) {}

    // Never blocks; wakes the receiver only when it waits in receive(). False when the channel
    // is closed (the tree is dropped).
    bool send(base::Json tree);
    // With `superseded`, the tree this one takes the place of is handed back to be let go
    // when the caller is done (it may still hold the lock the send was made under).
    bool send(std::shared_ptr<const base::Json> tree, std::shared_ptr<const base::Json>* superseded = nullptr);
    // Ends the channel: queued trees are still delivered, later sends fail.
    void close();
    bool closed() const;

    base::Clock& clock() { return clock_; }

    // Receiver side. Waits until a tree is queued or the channel is closed and drained.
    std::optional<StampedTree> receive();

    enum class Next { Tree, Deadline, Closed };
    // Waits until the deadline on the clock passes or the channel closes, then answers: a tree
    // sent no later than the deadline (moved into `out`; when newer ones took its place, the
    // newest of them), the deadline passing (also when the next queued tree was sent after
    // it), or the channel closing with nothing queued.
    Next receive_until(base::MonoTime deadline, StampedTree& out);

private:
    struct Queued {
        StampedTree newest;
        base::MonoTime first_sent;  // when the first of the trees it stands for was sent
    };

    base::Clock& clock_;
    const std::chrono::nanoseconds quiet_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Queued> queue_;
    bool closed_ = false;
    bool receiver_waiting_ = false;  // in receive(), to be woken by the next send
};

}  // namespace thevorn_overlay_lib::store
