#include "mapdata/destination_locks.hpp"

#include <map>
#include <memory>
#include <string>

namespace thevorn_overlay_lib::mapdata {

std::mutex& destination_lock(const std::filesystem::path& dest) {
    static std::mutex registry_mutex;
    // A handful of fixed files: entries are never removed.
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[dest.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

}  // namespace thevorn_overlay_lib::mapdata
