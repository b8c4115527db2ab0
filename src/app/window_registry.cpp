/*
 * Keeps one process-wide map from window label to native handle, with each access under a single
 * mutex so that any thread may ask. Lookups return a copy of the handle, which says nothing about
 * whether the window still exists once the lock is released.
 */
#include "app/window_registry.hpp"

#include <map>
#include <mutex>

namespace thevorn_overlay_lib::app {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, NativeHandle, std::less<>> windows;
};
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void register_window(std::string_view label, NativeHandle handle) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A label registered again takes the new handle.
    r.windows.insert_or_assign(std::string(label), handle);
}

std::optional<NativeHandle> window_hwnd(std::string_view label) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(label);
    if (it == r.windows.end()) return std::nullopt;
    return it->second;
}

void unregister_window(std::string_view label, NativeHandle handle) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(label);
    // If the label went from handle 10 to 20, a late call with 10 leaves 20 in place.
    if (it != r.windows.end() && it->second == handle) r.windows.erase(it);
}

void unregister_window(std::string_view label) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(label);
    if (it != r.windows.end()) r.windows.erase(it);
}

}  // namespace thevorn_overlay_lib::app
