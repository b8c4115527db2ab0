/*
 * Reads the quota from its object or pair form with range checks and writes the object form; a
 * failure discards both values together.
 */
#include "telemetry/crash_quota.hpp"

#include <limits>

namespace thevorn_overlay_lib::telemetry {
namespace {

// Non-negative integers may be held as unsigned or signed, so both are accepted; -1 and 3.0 are
// refused.
bool read_u64(const base::Json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        out = static_cast<std::uint64_t>(value.get<std::int64_t>());
        return true;
    }
    return false;
}

// Checks the range before narrowing: 4294967296 is refused instead of becoming 0.
bool read_u32(const base::Json& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!read_u64(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
}

}  // namespace

CrashQuota read_crash_quota(std::string_view text) {
    auto parsed = base::parse_json_strict(text, 8);
    if (!parsed) return {};
    CrashQuota quota;
    if (parsed->is_array()) {
        if (parsed->size() != 2 || !read_u64((*parsed)[0], quota.day) || !read_u32((*parsed)[1], quota.count)) return {};
        return quota;
    }
    if (!parsed->is_object()) return {};
    // Returns a fresh quota, not the partly filled one: {"day": 5, "count": -1} gives day 0, not
    // day 5.
    if (auto day = parsed->find("day"); day != parsed->end() && !read_u64(*day, quota.day)) return {};
    if (auto count = parsed->find("count"); count != parsed->end() && !read_u32(*count, quota.count)) return {};
    return quota;
}

base::Json write_crash_quota(const CrashQuota& quota) {
    return base::Json{{"count", quota.count}, {"day", quota.day}};
}

}  // namespace thevorn_overlay_lib::telemetry
