#pragma once
// The daily crash-report quota kept in "crash_quota.json".
#include <cstdint>
#include <string_view>

#include "base/json.hpp"

namespace thevorn_overlay_lib::telemetry {

struct CrashQuota {
    std::uint64_t day = 0;    // whole UTC days since 1970-01-01
    std::uint32_t count = 0;  // reports admitted that day
};

// {"day": u64, "count": u32} (other keys ignored, absent ones 0) or [day, count]. Anything
// else (not UTF-8, bad JSON, a repeated key, a wrong kind or range, trailing text) reads as
// day 0, count 0.
CrashQuota read_crash_quota(std::string_view text);

// The stored form: keys sorted.
base::Json write_crash_quota(const CrashQuota& quota);

}  // namespace thevorn_overlay_lib::telemetry
