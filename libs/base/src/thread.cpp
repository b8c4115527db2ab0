/*
 * Starts named threads whose bodies run inside a catch-all, so an escaping exception is logged and
 * handed to one process-wide hook. Detached and joinable threads share that wrapper. StopFlag lets
 * a thread sleep for a set time yet wake early when asked to stop.
 */
#include "base/thread.hpp"

#include <exception>
#include <fmt/format.h>

#include "base/log.hpp"

namespace base {

namespace {

std::mutex& hook_mutex() {
    // Built on first use, so it is ready even for callers that run during static initialisation.
    static std::mutex m;
    return m;
}

PanicHook& hook_slot() {
    static PanicHook hook;
    return hook;
}

// Empty until the thread is named.
thread_local std::string t_thread_name;

std::function<void()> guarded(std::string name, std::function<void()> body) {
    return [name = std::move(name), body = std::move(body)] {
        t_thread_name = name;
        try {
            body();
        } catch (const std::exception& error) {
            report_panic(name, error.what());
        } catch (...) {
            report_panic(name, "unknown exception");
        }
    };
}

}  // namespace

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

void report_panic(std::string_view thread_name, std::string_view what) {
    const std::string message = fmt::format("thread '{}' panicked: {}", thread_name, what);
    log::get("thevorn_overlay_lib::panic")->error("{}", message);
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        // The hook is copied and then called without the lock, so a hook that calls set_panic_hook
        // does not deadlock.
        hook = hook_slot();
    }
    if (hook) hook(message);
}

std::string current_thread_name() { return t_thread_name.empty() ? std::string("<unnamed>") : t_thread_name; }

void set_current_thread_name(std::string name) { t_thread_name = std::move(name); }

bool spawn_background(std::string name, std::function<void()> body) {
    try {
        std::thread(guarded(std::move(name), std::move(body))).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::thread spawn_joinable(std::string name, std::function<void()> body) {
    return std::thread(guarded(std::move(name), std::move(body)));
}

void StopFlag::request_stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: otherwise a waiter that had just tested the flag could miss the
        // notify and sleep its full time.
        stopped_.store(true);
    }
    cv_.notify_all();
}

bool StopFlag::stop_requested() const { return stopped_.load(); }

bool StopFlag::wait_for(std::chrono::nanoseconds duration) {
    std::unique_lock lock(mutex_);
    // True once a stop is requested, at once if it already was; false when the time runs out.
    return cv_.wait_for(lock, duration, [this] { return stopped_.load(); });
}

}  // namespace base
