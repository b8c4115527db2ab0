/*
 * Checks that timestamps carry the zone's offset, that day numbers round down before 1970, that
 * sleeping on a manual clock moves both of its readings, and that generated ids have the expected
 * shape. The tests are independent of each other. The timestamp test changes the process-wide TZ
 * variable, so a scope guard puts it back after each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "base/ids.hpp"
#include "base/regex.hpp"
#include "base/time.hpp"

namespace {

using namespace std::chrono;

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        // The old value is copied because getenv returns a pointer into the environment, which the
        // setenv below may invalidate.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // A variable that was absent before has to be removed, not given some value, to leave
            // the environment as it was.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(LocalTimestamp, CarriesTheOffsetWithAColon) {
    struct Case {
        const char* zone;
        const char* expected;
    };
    // 2026-07-01T12:30:05Z, in summer time where the zone has one.
    const auto when = sys_days{year{2026} / 7 / 1} + hours{12} + minutes{30} + seconds{5};
    const Case cases[] = {
        {"UTC", "2026-07-01T12:30:05+00:00"},
        {"America/New_York", "2026-07-01T08:30:05-04:00"},
        {"Asia/Kolkata", "2026-07-01T18:00:05+05:30"},
    };
    for (const auto& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(base::local_timestamp(when), c.expected) << c.zone;
    }
}

TEST(UtcDayNumber, FloorsAcrossTheEpoch) {
    EXPECT_EQ(base::utc_day_number(sys_days{year{1970} / 1 / 1}), 0);
    EXPECT_EQ(base::utc_day_number(sys_days{year{1970} / 1 / 2} - seconds{1}), 0);
    // One second before the epoch is day -1; a division that truncates toward zero would give 0.
    EXPECT_EQ(base::utc_day_number(sys_days{year{1970} / 1 / 1} - seconds{1}), -1);
    EXPECT_EQ(base::utc_day_number(sys_days{year{2026} / 12 / 17} + hours{23}), 20804);
}

TEST(ManualClock, SleepingAdvancesBothClocks) {
    base::ManualClock clock;
    const auto wall = clock.wall_now();
    const auto mono = clock.mono_now();
    clock.sleep_for(milliseconds{1200});
    EXPECT_EQ(clock.wall_now() - wall, milliseconds{1200});
    EXPECT_EQ(clock.mono_now() - mono, milliseconds{1200});
}

TEST(Ids, UuidsAreVersion4AndPrefixedIdsTakeEightCharacters) {
    // The third group starts with the version digit 4, and the fourth with 8, 9, a or b, whose top
    // two bits are the variant 10.
    auto uuid_shape = base::Regex::compile(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    ASSERT_TRUE(uuid_shape.has_value());
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = base::uuid_v4();
        EXPECT_TRUE(uuid_shape->full_match(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
    const std::string id = base::prefixed_id("wp_");
    ASSERT_EQ(id.size(), 11u);
    EXPECT_EQ(id.substr(0, 3), "wp_");
}

}  // namespace
