/*
 * Queues jobs and runs them on background threads that hold a shared pointer to the pool's state,
 * so a worker can finish its job after the pool object is gone. Spawning appends an entry and
 * starts or wakes a thread; the worker loop takes entries from the front and runs them with the
 * mutex released. Stopping swaps the queue out and cancels what was in it, and shutdown then waits
 * for the thread count to reach zero. One mutex guards the queue, the counters and the stop flag.
 */
#include "commands/blocking_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/thread.hpp"

namespace thevorn_overlay_lib::commands {

struct BlockingPool::Shared {
    struct Entry {
        std::uint64_t id = 0;
        Job job;
        Job cancelled;
    };

    std::string thread_name;
    std::chrono::milliseconds idle_timeout;
    std::size_t max_threads = 1;
    mutable std::mutex mutex;
    std::condition_variable work_cv;
    std::condition_variable done_cv;
    std::deque<Entry> queue;
    // Counts a thread from the moment spawn decides to start it until its loop ends, so the cap
    // also covers threads that are still starting.
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::uint64_t next_id = 1;
    bool stopping = false;
};

BlockingPool::BlockingPool(std::string thread_name, std::chrono::milliseconds idle_timeout, std::size_t max_threads)
    : shared_(std::make_shared<Shared>()) {
    shared_->thread_name = std::move(thread_name);
    shared_->idle_timeout = idle_timeout;
    shared_->max_threads = std::max<std::size_t>(max_threads, 1);
}

BlockingPool::~BlockingPool() { stop_and_cancel_queued(); }

// Refuses new jobs and answers every job still waiting with its cancel callback.
void BlockingPool::stop_and_cancel_queued() {
    std::deque<Shared::Entry> cancelled;
    {
        std::lock_guard lock(shared_->mutex);
        // Set under the same lock as the swap, so no spawn can slip a job in between that would be
        // neither run nor cancelled.
        shared_->stopping = true;
        cancelled.swap(shared_->queue);
    }
    shared_->work_cv.notify_all();
    // Called with the mutex released, so a callback may call spawn or thread_count without
    // deadlocking.
    for (auto& entry : cancelled) entry.cancelled(entry.id);
}

std::uint64_t BlockingPool::spawn(Job job, Job cancelled) {
    std::uint64_t id = 0;
    bool start_thread = false;
    bool refused = false;
    {
        std::lock_guard lock(shared_->mutex);
        id = shared_->next_id++;
        if (shared_->stopping) {
            refused = true;
        } else {
            shared_->queue.push_back({id, std::move(job), cancelled});
            // Every queued job gets a thread of its own while the cap allows: never make one
            // wait for a slow one sooner than it must.
            if (shared_->queue.size() > shared_->idle && shared_->threads < shared_->max_threads) {
                start_thread = true;
                // With one idle thread and one job still waiting for it, a second push makes the
                // queue 2 against 1 idle, so a thread starts here.
                ++shared_->threads;
            }
        }
    }
    if (refused) {
        cancelled(id);
        return id;
    }
    if (start_thread) {
        auto shared = shared_;
        const bool started = base::spawn_background(shared_->thread_name, [shared] { worker_loop(shared); });
        if (!started) {
            base::log::get("thevorn_overlay_lib::commands")->error("blocking pool: no thread for job {}", id);
            std::optional<Shared::Entry> orphan;
            {
                std::lock_guard lock(shared_->mutex);
                --shared_->threads;
                // Another thread may still pick the job up; only a job nobody can run is dropped.
                if (shared_->threads == 0 && !shared_->queue.empty()) {
                    orphan = std::move(shared_->queue.back());
                    shared_->queue.pop_back();
                }
            }
            // A waiting shutdown must hear of this lower count, since no worker exists to announce
            // it.
            shared_->done_cv.notify_all();
            if (orphan) orphan->cancelled(orphan->id);
        }
    } else {
        shared_->work_cv.notify_one();
    }
    return id;
}

void BlockingPool::shutdown() {
    stop_and_cancel_queued();
    std::unique_lock lock(shared_->mutex);
    // Must not be called from a job of this pool: that job's own thread would keep the count above
    // zero.
    shared_->done_cv.wait(lock, [&] { return shared_->threads == 0; });
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

void BlockingPool::worker_loop(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->queue.empty()) {
            if (shared->stopping) break;
            ++shared->idle;
            const bool woke = shared->work_cv.wait_for(lock, shared->idle_timeout,
                                                       [&] { return !shared->queue.empty() || shared->stopping; });
            --shared->idle;
            // The mutex is held from the failed wait to the final decrement, so spawn cannot
            // mistake a leaving thread for an idle one.
            if (!woke) break;  // idle too long
            continue;
        }
        auto entry = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        try {
            entry.job(entry.id);
        } catch (...) {
            // Jobs answer their own failures; this thread must still be counted out.
            base::log::get("thevorn_overlay_lib::commands")->error("blocking pool: job {} threw", entry.id);
        }
        // Destroys the callbacks and their captures before the mutex is taken again and before
        // shutdown can see this thread counted out.
        entry = {};
        lock.lock();
    }
    --shared->threads;
    lock.unlock();
    shared->done_cv.notify_all();
}

}  // namespace thevorn_overlay_lib::commands
