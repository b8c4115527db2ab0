/*
 * Keeps a bounded, process-wide list of secret strings, oldest first. The mutex guards every
 * access to it, and readers get a copy they can scan without holding the lock.
 */
#include "base/held_secrets.hpp"

#include <algorithm>
#include <mutex>

namespace base {
namespace {

constexpr std::size_t kMinSecretBytes = 6;
// A process holds a handful; old ones are dropped first should a store keep adding.
constexpr std::size_t kMaxHeld = 64;

std::mutex g_mutex;
std::vector<std::string>& held() {
    static std::vector<std::string> values;
    return values;
}

}  // namespace

void remember_secret(std::string_view value) {
    // Five bytes or fewer are ignored without any sign to the caller.
    if (value.size() < kMinSecretBytes) return;
    std::lock_guard lock(g_mutex);
    auto& values = held();
    // A repeated value keeps its old place, so it may still be the next one dropped.
    if (std::find(values.begin(), values.end(), value) != values.end()) return;
    if (values.size() >= kMaxHeld) values.erase(values.begin());
    values.emplace_back(value);
}

void forget_secret(std::string_view value) {
    std::lock_guard lock(g_mutex);
    auto& values = held();
    values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

std::vector<std::string> held_secrets() {
    std::lock_guard lock(g_mutex);
    return held();
}

}  // namespace base
