/*
 * Checks that the calendar takes its time zone from TZ each time it is asked and counts weekdays
 * from Sunday as 1 under a German locale. The environment belongs to the whole process, so a guard
 * restores what a test changes.
 */
#include "DaemonClient/ScheduleCalendar.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace mirelund::app {
namespace {

// Sets an environment variable for the test's length, and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() {
        // A variable that was not set is removed again, since an empty one would not be the same.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// 2024-06-02 12:00 UTC, a Sunday, in seconds since 2001-01-01.
constexpr Date kSundayNoon{739'022'400};

TEST(ScheduleCalendar, FollowsTheSystemsTimeZoneEvenWhenReadBefore) {
    ScopedVariable zone("TZ", "Europe/Berlin");
    const auto calendar = ScheduleCalendar::autoupdatingCurrent();
    EXPECT_EQ(calendar.calendar().zoneIdentifier(), "Europe/Berlin");

    ::setenv("TZ", "Pacific/Kiritimati", 1);
    EXPECT_EQ(calendar.calendar().zoneIdentifier(), "Pacific/Kiritimati");
    // Noon UTC plus 14 hours is 02:00 on Monday, hence 2.
    EXPECT_EQ(calendar.calendar().weekday(kSundayNoon), 2) << "already Monday at UTC+14";
}

TEST(ScheduleCalendar, NumbersSundayOneWhateverTheUsersLocale) {
    // A German week begins on Monday, so a numbering taken from the locale would not give Sunday
    // the 1.
    ScopedVariable locale("LC_ALL", "de_DE.UTF-8");
    ScopedVariable zone("TZ", "UTC");
    EXPECT_EQ(ScheduleCalendar::autoupdatingCurrent().calendar().weekday(kSundayNoon), 1);
    platform::testing::TestRegistry registry;
    EXPECT_EQ(registry.values(platform::DependencyContext::test)[scheduleCalendar].calendar().zoneIdentifier(), "GMT");
}

} // namespace
} // namespace mirelund::app
