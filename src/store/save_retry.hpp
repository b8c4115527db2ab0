#pragma once
// A failed save tried again on a timer until it lands, so that space or access coming back is
// enough to bring a file up to date, without waiting for the next change or a clean quit (a
// kill in between would lose the change).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/time.hpp"

namespace thevorn_overlay_lib::store {

// How long a failed save of a store waits before it is tried again.
inline constexpr std::chrono::seconds kSaveRetryDelay{5};

class SaveRetry {
public:
    // `attempt` runs on the retry thread and answers true once nothing is left to save. The
    // thread starts at the first arm() and waits on `clock`, so tests step time.
    SaveRetry(std::string thread_name, base::Clock& clock, std::function<bool()> attempt,
              std::chrono::nanoseconds delay = kSaveRetryDelay);
    ~SaveRetry();
    SaveRetry(const SaveRetry&) = delete;
    SaveRetry& operator=(const SaveRetry&) = delete;

    // After a failed save: the next attempt comes `delay` from now. Never blocks on a save.
    void arm();
    // Ends the thread, after an attempt in progress. Later arm() calls do nothing.
    void stop();

private:
    void run();

    std::string thread_name_;
    base::Clock& clock_;
    std::function<bool()> attempt_;
    std::chrono::nanoseconds delay_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool stopping_ = false;
    base::MonoTime due_{};
    std::thread thread_;
};

}  // namespace thevorn_overlay_lib::store
