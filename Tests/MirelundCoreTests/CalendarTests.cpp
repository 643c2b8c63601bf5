/*
 * Tests local dates, weekdays and day arithmetic in named time zones, and how the host's own zone
 * is found. Most cases build an instant in UTC through the C library and compare it with the
 * calendar's answer, concentrating on clock changes, where a local time is missing or occurs
 * twice. The last tests alter the TZ variable and a link that stands in for the system's
 * localtime, and check that the next call notices.
 */
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Calendar/HostTimeZone.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

namespace mirelund {
namespace {

// Expected instants come from the C library, not from the calendar under test.
Date utc(int year, int month, int day, int hour, int minute, int second = 0) {
    // Zeroing sets the fields not assigned below. The C structure counts years from 1900 and
    // months from 0, and timegm reads it as UTC whatever TZ says.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return Date::fromUnixSeconds(static_cast<double>(timegm(&fields)));
}

Calendar zone(const char* identifier) {
    auto calendar = Calendar::inZone(identifier);
    // ASSERT_TRUE needs a function that returns void, so this one uses EXPECT_TRUE, and callers
    // must name a zone that exists.
    EXPECT_TRUE(calendar) << identifier;
    return *calendar;
}

TEST(Calendar, NumbersWeekdaysFromSundayInTheCalendarsZone) {
    const auto utcCalendar = zone("Etc/UTC");
    for (int day = 2; day <= 8; ++day) { // 2024-06-02 was a Sunday
        SCOPED_TRACE(day);
        // Sunday is 1 and Saturday 7, so 2 June gives 1 and 8 June gives 7.
        EXPECT_EQ(utcCalendar.weekday(utc(2024, 6, day, 12, 0)), day - 1);
    }
    // One instant, three zones: Sunday evening in Los Angeles, Sunday night in UTC, Monday morning in Tokyo.
    const auto instant = utc(2024, 6, 2, 23, 30);
    EXPECT_EQ(zone("America/Los_Angeles").weekday(instant), 1);
    EXPECT_EQ(utcCalendar.weekday(instant), 1);
    EXPECT_EQ(zone("Asia/Tokyo").weekday(instant), 2);
    // 23:30 UTC is 08:30 on the next day in Tokyo, nine hours ahead, so the date moves along with
    // the weekday.
    EXPECT_EQ(zone("Asia/Tokyo").day(instant), (CalendarDay{2024, 6, 3}));
}

TEST(Calendar, LocalMidnightBeginsTheDay) {
    const auto berlin = zone("Europe/Berlin");
    const auto midnight = utc(2024, 6, 2, 22, 0); // Monday 2024-06-03 00:00 CEST
    EXPECT_EQ(berlin.date({2024, 6, 3}, 0, 0), midnight);
    EXPECT_EQ(berlin.day(midnight), (CalendarDay{2024, 6, 3}));
    EXPECT_EQ(berlin.weekday(midnight), 2);
    // A millisecond before midnight still belongs to Sunday, so fractions must not be rounded up
    // into the next day.
    EXPECT_EQ(berlin.day(midnight - 0.001), (CalendarDay{2024, 6, 2}));
    EXPECT_EQ(berlin.weekday(midnight - 0.001), 1);
    // Fields past their range carry over: hour 24 of 2 June is midnight of 3 June, and so is 34
    // May, since May has 31 days.
    EXPECT_EQ(berlin.date({2024, 6, 2}, 24, 0), midnight);
    EXPECT_EQ(berlin.date({2024, 5, 34}, 0, 0), midnight);
}

struct LocalTimeCase {
    const char* name;
    const char* zone;
    CalendarDay day;
    int hour;
    int minute;
    Date expected;
};

TEST(Calendar, ResolvesSkippedTimesAfterTheGapAndRepeatedTimesToTheFirst) {
    // A skipped time is read with the offset in force before the gap: 02:30 at +1 is 01:30 UTC,
    // which clocks show as 03:30, so it equals the "after the gap" case. A repeated time takes the
    // earlier instant, 02:30 at +2, or 00:30 UTC. In São Paulo the repeated 23:30 is read at -2
    // and lands on 01:30 UTC of the following day.
    const LocalTimeCase cases[] = {
        // Berlin springs forward from 02:00 CET to 03:00 CEST on 2024-03-31.
        {"before the gap", "Europe/Berlin", {2024, 3, 31}, 1, 59, utc(2024, 3, 31, 0, 59)},
        {"start of the gap", "Europe/Berlin", {2024, 3, 31}, 2, 0, utc(2024, 3, 31, 1, 0)},
        {"inside the gap", "Europe/Berlin", {2024, 3, 31}, 2, 30, utc(2024, 3, 31, 1, 30)},
        {"after the gap", "Europe/Berlin", {2024, 3, 31}, 3, 30, utc(2024, 3, 31, 1, 30)},
        {"new york gap", "America/New_York", {2024, 3, 10}, 2, 30, utc(2024, 3, 10, 7, 30)},
        // Berlin falls back from 03:00 CEST to 02:00 CET on 2024-10-27: 02:00 to 02:59 happen twice.
        {"first repeated minute", "Europe/Berlin", {2024, 10, 27}, 2, 0, utc(2024, 10, 27, 0, 0)},
        {"repeated", "Europe/Berlin", {2024, 10, 27}, 2, 30, utc(2024, 10, 27, 0, 30)},
        {"after the repeat", "Europe/Berlin", {2024, 10, 27}, 3, 0, utc(2024, 10, 27, 2, 0)},
        {"new york repeat", "America/New_York", {2024, 11, 3}, 1, 30, utc(2024, 11, 3, 5, 30)},
        // São Paulo moved its clocks at midnight: 2018-11-04 had no 00:00, 2019-02-16 had 23:00 to 23:59 twice.
        {"skipped midnight", "America/Sao_Paulo", {2018, 11, 4}, 0, 0, utc(2018, 11, 4, 3, 0)},
        {"repeated hour before midnight", "America/Sao_Paulo", {2019, 2, 16}, 23, 30, utc(2019, 2, 17, 1, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zone(c.zone).date(c.day, c.hour, c.minute), c.expected);
    }
}

TEST(Calendar, DayWithSkippedMidnightBeginsAfterTheGap) {
    const auto saoPaulo = zone("America/Sao_Paulo");
    const auto firstInstant = utc(2018, 11, 4, 3, 0); // 01:00 -02, right after the gap
    EXPECT_EQ(saoPaulo.day(firstInstant), (CalendarDay{2018, 11, 4}));
    EXPECT_EQ(saoPaulo.weekday(firstInstant), 1);
    // One second earlier it is 23:59:59 on Saturday, so the two dates meet at the gap with nothing
    // between them.
    EXPECT_EQ(saoPaulo.day(firstInstant - 1), (CalendarDay{2018, 11, 3}));
    EXPECT_EQ(saoPaulo.weekday(firstInstant - 1), 7);
    // The result is 24 hours later but reads 01:00, because the midnight asked for does not exist.
    EXPECT_EQ(saoPaulo.addingDays(1, utc(2018, 11, 3, 3, 0)), firstInstant); // Saturday 00:00 -03
}

struct AddCase {
    const char* name;
    int days;
    Date from;
    Date expected;
};

TEST(Calendar, AddingDaysKeepsTheLocalTimeOfDay) {
    // Noon in Berlin stays noon, so a day lasts 23 or 25 hours across a change. Zero days must
    // return the instant untouched: working 02:30 out again from local fields would pick its first
    // occurrence, an hour earlier. Going back from 28 October does exactly that and lands on 00:30
    // UTC, 25 hours before. The fraction 0.25 is exact in binary, so it can be compared for
    // equality.
    const AddCase cases[] = {
        {"zero days", 0, utc(2024, 10, 27, 1, 30), utc(2024, 10, 27, 1, 30)}, // the second 02:30 stays itself
        {"into summer time: 23 hours", 1, utc(2024, 3, 30, 11, 0), utc(2024, 3, 31, 10, 0)},
        {"into winter time: 25 hours", 1, utc(2024, 10, 26, 10, 0), utc(2024, 10, 27, 11, 0)},
        {"back across the spring change", -1, utc(2024, 3, 31, 10, 0), utc(2024, 3, 30, 11, 0)},
        {"a week across the spring change", 7, utc(2024, 3, 28, 11, 0), utc(2024, 4, 4, 10, 0)},
        {"onto a skipped time", 1, utc(2024, 3, 30, 1, 30), utc(2024, 3, 31, 1, 30)},
        {"back onto a repeated time", -1, utc(2024, 10, 28, 1, 30), utc(2024, 10, 27, 0, 30)},
        {"across a year end", 3, utc(2024, 12, 30, 8, 0), utc(2025, 1, 2, 8, 0)},
        {"leap day", 1, utc(2024, 2, 28, 11, 0), utc(2024, 2, 29, 11, 0)},
        {"keeps fractions of a second", 1, utc(2024, 6, 1, 10, 0) + 0.25, utc(2024, 6, 2, 10, 0) + 0.25},
    };
    const auto berlin = zone("Europe/Berlin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(berlin.addingDays(c.days, c.from), c.expected);
    }
}

TEST(Calendar, AnswersNothingItCannotCompute) {
    const auto berlin = zone("Europe/Berlin");
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const Date date{value};
        EXPECT_EQ(berlin.weekday(date), std::nullopt);
        EXPECT_EQ(berlin.day(date), std::nullopt);
        EXPECT_EQ(berlin.addingDays(1, date), std::nullopt);
    }
    // A day count this large must give no answer, not a wrapped or clamped date.
    EXPECT_EQ(berlin.addingDays(std::numeric_limits<int>::max(), utc(2024, 6, 1, 0, 0)), std::nullopt);
}

TEST(Calendar, RefusesUnknownZones) {
    // "CET-1CEST" is a POSIX rule and not the name of a zone, so it is refused like an invented
    // name. The empty text is refused here too, while the host lookup reads an empty variable as
    // UTC.
    for (const char* identifier : {"Nowhere/Land", "Etc/Unknown", "", "CET-1CEST"}) {
        SCOPED_TRACE(identifier);
        const auto calendar = Calendar::inZone(identifier);
        ASSERT_FALSE(calendar);
        EXPECT_EQ(calendar.error(), UnknownTimeZone{identifier});
    }
    EXPECT_EQ(Calendar::inZone("Nowhere/Land").error().describe(), "unknown time zone \"Nowhere/Land\"");
    EXPECT_EQ(zone("Europe/Berlin").zoneIdentifier(), "Europe/Berlin");
}

// Sets TZ for one test and puts back what was there.
class ScopedTimeZoneVariable {
public:
    explicit ScopedTimeZoneVariable(const char* value) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", value, 1);
    }
    ~ScopedTimeZoneVariable() {
        // An unset variable is removed again and not set to empty, because an empty TZ means UTC
        // and an absent one means the system's zone.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
    }
    // A copy would restore the variable a second time, possibly after another value had been set.
    ScopedTimeZoneVariable(const ScopedTimeZoneVariable&) = delete;
    ScopedTimeZoneVariable& operator=(const ScopedTimeZoneVariable&) = delete;

private:
    // Empty when TZ was not set at all, which differs from being set to an empty text.
    std::optional<std::string> saved_;
};

TEST(Calendar, CurrentFollowsAChangedZone) {
    const auto instant = utc(2024, 6, 2, 23, 30);
    {
        // The inner scope puts TZ back before the second zone is set. Both run in one process, so
        // an answer remembered from the first call would fail the second half.
        ScopedTimeZoneVariable tz("Asia/Tokyo");
        EXPECT_EQ(Calendar::current().zoneIdentifier(), "Asia/Tokyo");
        EXPECT_EQ(Calendar::current().weekday(instant), 2);
    }
    ScopedTimeZoneVariable tz(":America/Los_Angeles");
    EXPECT_EQ(Calendar::current().zoneIdentifier(), "America/Los_Angeles");
    EXPECT_EQ(Calendar::current().weekday(instant), 1);
}

TEST(HostTimeZone, FollowsTheVariableThenTheLocaltimeLink) {
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("mirelund-hosttz-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto link = folder / "localtime";
    std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", link);

    struct Case {
        const char* name;
        const char* variable;
        const char* expected;
    };
    // A null variable stands for an unset one and leads to the link; an empty one gives UTC
    // although the link names Tokyo. Otherwise a leading colon and the zoneinfo folder are
    // stripped, leaving the zone's name.
    const Case cases[] = {
        {"unset: the link", nullptr, "Asia/Tokyo"},
        {"plain name", "Europe/Berlin", "Europe/Berlin"},
        {"leading colon", ":Europe/Paris", "Europe/Paris"},
        {"zone file path", "/usr/share/zoneinfo/America/Chicago", "America/Chicago"},
        {"colon and path", ":/usr/share/zoneinfo/Australia/Sydney", "Australia/Sydney"},
        {"empty is UTC", "", "Etc/UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostTimeZoneIdentifier(c.variable, link), c.expected);
    }

    // An administrator changing the zone relinks the file; the next call sees it.
    std::filesystem::remove(link);
    // The relative target would not normally lead to a zone file from this folder, so the name has
    // to come from the link's text.
    std::filesystem::create_symlink("../usr/share/zoneinfo/America/Sao_Paulo", link);
    EXPECT_EQ(hostTimeZoneIdentifier(nullptr, link), "America/Sao_Paulo");

    // Removes the link itself, not what it points to. The checks above use EXPECT, so a failed one
    // still reaches this cleanup.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace mirelund
