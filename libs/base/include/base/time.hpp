#pragma once
// Injectable clock, local timestamps and UTC day numbers.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace base {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime wall_now() = 0;
    virtual MonoTime mono_now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The process clock: real time and real sleeps.
Clock& system_clock();

// A clock for tests: time moves only when told, sleeping advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wall_start = WallTime{}, MonoTime mono_start = MonoTime{});
    WallTime wall_now() override;
    MonoTime mono_now() override;
    void sleep_for(std::chrono::nanoseconds duration) override;
    void advance(std::chrono::nanoseconds duration);

private:
    std::mutex mutex_;
    WallTime wall_;
    MonoTime mono_;
};

// Local time with its UTC offset: "%Y-%m-%dT%H:%M:%S%:z", e.g. "2026-12-17T10:04:05+02:00".
std::string local_timestamp(WallTime when);
std::string local_timestamp();

// strftime of the local time in the C locale (e.g. "%Y%m%d_%H%M%S" for file names).
std::string format_local_time(WallTime when, const char* format);
// strftime of the UTC time in the C locale.
std::string format_utc_time(WallTime when, const char* format);

// Whole days since 1970-01-01 in UTC (floor for times before the epoch).
std::int64_t utc_day_number(WallTime when);

}  // namespace base
