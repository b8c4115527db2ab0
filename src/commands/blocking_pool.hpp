#pragma once
// Threads for blocking work that grow on demand up to a fixed number: a job waits for another
// only when that many are running at once (some wait 60 to 90 s on a web service), and then in
// the order the jobs came. Idle threads end after a while.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace thevorn_overlay_lib::commands {

class BlockingPool {
public:
    using Job = std::function<void(std::uint64_t id)>;

    // Enough that the pages' usual bursts never queue, few enough that a flood of slow calls
    // (hundreds of requests to a service that hangs) cannot take a thread each.
    static constexpr std::size_t kDefaultMaxThreads = 16;

    explicit BlockingPool(std::string thread_name = "command-pool",
                          std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                          std::size_t max_threads = kDefaultMaxThreads);
    // Cancels what has not started; running jobs finish on their own threads.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs `job` on an idle thread or on a new one, or queues it behind the running jobs when
    // max_threads run already; answers the job's number (from 1).
    // `cancelled` runs instead when the pool shuts down before the job started (or no thread
    // could be had for it).
    std::uint64_t spawn(Job job, Job cancelled);

    // Cancels queued jobs and waits until every running job has returned.
    void shutdown();

    std::size_t thread_count() const;

private:
    struct Shared;
    static void worker_loop(const std::shared_ptr<Shared>& shared);
    void stop_and_cancel_queued();
    std::shared_ptr<Shared> shared_;
};

}  // namespace thevorn_overlay_lib::commands
