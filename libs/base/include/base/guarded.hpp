#pragma once
// A value that carries its own lock: the only ways in are a locked handle or a function run
// under the lock, so the value cannot be reached without it.
#include <mutex>
#include <utility>

namespace base {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Holds the lock for as long as it lives.
    template <class V>
    class Locked {
    public:
        Locked(std::mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
        V& operator*() const { return *value_; }
        V* operator->() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        V* value_;
    };

    [[nodiscard]] Locked<T> lock() { return Locked<T>(mutex_, value_); }
    [[nodiscard]] Locked<const T> lock() const { return Locked<const T>(mutex_, value_); }

    // Runs `fn(value)` under the lock and hands back what it returns.
    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }
    template <class Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace base
