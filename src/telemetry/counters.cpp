/*
 * Maps feature names to slots and counts uses in one shared array of atomics, which starts at zero
 * with the process.
 */
#include "telemetry/counters.hpp"

#include <atomic>

#include "base/log.hpp"

namespace thevorn_overlay_lib::telemetry {
namespace {

// Unsigned atomics wrap on overflow, which is the counting rule we want.
std::array<std::atomic<std::uint32_t>, kFeatureSlotCount> g_counters{};

// Lengths of the shortest and longest entries in kFeatureNames ("data_fetch", "vornpilot_garage");
// a new name outside this range needs new bounds, or it is never found.
constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 16;

}  // namespace

std::optional<FeatureSlot> feature_slot(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kFeatureNames.size(); ++i) {
        if (kFeatureNames[i] == name) {
            // Relies on kFeatureNames and FeatureSlot having the same order.
            return static_cast<FeatureSlot>(i);
        }
    }
    return std::nullopt;
}

void bump_feature_counter(std::string_view name) {
    if (auto slot = feature_slot(name)) {
        // Relaxed order suffices because no other data depends on a counter.
        g_counters[static_cast<std::size_t>(*slot)].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    auto logger = base::log::get("thevorn_overlay_lib::telemetry::counters");
    if (logger->should_log(spdlog::level::debug)) {
        logger->debug("telemetry: unknown feature slot {}", name);
    }
}

std::uint32_t feature_count(FeatureSlot slot) {
    return g_counters[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
}

}  // namespace thevorn_overlay_lib::telemetry
