#pragma once
// Background threads whose exceptions become logged panics instead of std::terminate.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace base {

// Called with the panic text ("thread 'name' panicked: ..."); the shell installs the error box.
using PanicHook = std::function<void(const std::string& message)>;
void set_panic_hook(PanicHook hook);
// Logs the panic at error level and runs the hook; safe from any thread.
void report_panic(std::string_view thread_name, std::string_view what);

// The name the calling thread was started with by the helpers below, or was given with
// set_current_thread_name (the main thread names itself "main"); "<unnamed>" for any other.
std::string current_thread_name();
void set_current_thread_name(std::string name);

// Starts a detached thread running `body`; an escaping exception is reported as a panic and
// ends only that thread. Returns false when the thread could not be started.
bool spawn_background(std::string name, std::function<void()> body);

// Same, but the caller keeps the std::thread (for joining on shutdown).
std::thread spawn_joinable(std::string name, std::function<void()> body);

// A stop signal whose waits wake as soon as it is raised.
class StopFlag {
public:
    void request_stop();
    bool stop_requested() const;
    // Sleeps up to `duration`; returns true when stop was requested meanwhile.
    bool wait_for(std::chrono::nanoseconds duration);

private:
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace base
