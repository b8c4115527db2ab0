/*
 * Offers a real clock and a manually advanced one behind the same interface, and turns wall times
 * into text or day numbers. Formatting goes through a broken-down time and then strftime, with the
 * local UTC offset added by hand.
 */
#include "base/time.hpp"

#include <ctime>

#include <fmt/format.h>
#include <thread>

namespace base {

namespace {

class SystemClock final : public Clock {
public:
    WallTime wall_now() override { return std::chrono::system_clock::now(); }
    MonoTime mono_now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

std::tm local_tm(WallTime when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // The _r form fills the caller's struct, so threads do not overwrite each other's result.
    localtime_r(&seconds, &tm);
    return tm;
}

// strftime is locale-sensitive only for names (%a, %b...); the numeric fields we use are not,
// but the offset is built by hand so "%:z" works everywhere.
std::string strftime_text(const std::tm& tm, const char* format) {
    char buffer[128];
    // strftime returns 0 when the text and its terminator do not fit in 128 bytes, so too long a
    // result comes back empty.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(WallTime wall_start, MonoTime mono_start)
    : wall_(wall_start), mono_(mono_start) {}

WallTime ManualClock::wall_now() {
    std::lock_guard lock(mutex_);
    return wall_;
}

MonoTime ManualClock::mono_now() {
    std::lock_guard lock(mutex_);
    return mono_;
}

// Returns at once: a sleep on this clock just moves its time forward.
void ManualClock::sleep_for(std::chrono::nanoseconds duration) { advance(duration); }

void ManualClock::advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    // The clock's own tick may be coarser than a nanosecond, so the cast is explicit and drops any
    // remainder.
    wall_ += std::chrono::duration_cast<WallTime::duration>(duration);
    mono_ += std::chrono::duration_cast<MonoTime::duration>(duration);
}

std::string local_timestamp(WallTime when) {
    const std::tm tm = local_tm(when);
    long offset = tm.tm_gmtoff;  // seconds east of UTC
    const char sign = offset < 0 ? '-' : '+';
    // The sign is taken off before dividing, or both fields would carry it: -12600 gives "-03:30".
    if (offset < 0) offset = -offset;
    return strftime_text(tm, "%Y-%m-%dT%H:%M:%S") +
           fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

std::string local_timestamp() { return local_timestamp(std::chrono::system_clock::now()); }

std::string format_local_time(WallTime when, const char* format) {
    return strftime_text(local_tm(when), format);
}

std::string format_utc_time(WallTime when, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return strftime_text(tm, format);
}

std::int64_t utc_day_number(WallTime when) {
    // Floor, not truncation: one second before the epoch belongs to day -1, while truncation would
    // give day 0.
    return std::chrono::floor<std::chrono::days>(when).time_since_epoch().count();
}

}  // namespace base
