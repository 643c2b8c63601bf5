/*
 * Checks how a weekly schedule maps to real time: which window holds an instant, when the next and
 * previous ones start, and which schedules overlap within a week. Most tests build schedules with
 * weekly and instants with at, both in Berlin time, because its clock changes make days of 23
 * hours. The ordering and week tests at the end need no calendar; they compare identifiers and
 * seconds counted from the start of Sunday.
 */
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Schedule.h"
#include "ScheduleFixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace mirelund {
namespace {

using testing::numberedID;
using testing::validSchedule;

// Weekdays run from 1 for Sunday to 7 for Saturday.
constexpr int kSunday = 1, kMonday = 2, kTuesday = 3, kSaturday = 7;

// An unknown zone is recorded as a failure, and the current calendar then stands in, so the test
// goes on to its end instead of reading an empty optional.
Calendar zone(std::string_view identifier) {
    auto calendar = Schedule::calendar(identifier);
    EXPECT_TRUE(calendar) << identifier;
    return calendar.value_or(Calendar::current());
}

const Calendar& berlin() {
    // Built on the first call and kept, so the reference returned stays valid for later calls.
    static const Calendar calendar = zone("Europe/Berlin");
    return calendar;
}

// Local time in Berlin. 2024-01-08 is a Monday.
Date at(CalendarDay day, int hour, int minute) { return berlin().date(day, hour, minute).value(); }

// The start is stored in minutes and the duration in seconds: 23:00 becomes 1,380. Each result
// carries the identifier of validSchedule(), number 1, so a test that needs two different
// schedules must set another.
Schedule weekly(std::set<int> weekdays, int hour, int minute, double duration) {
    auto schedule = validSchedule();
    schedule.weekdays = std::move(weekdays);
    schedule.startMinute = hour * 60 + minute;
    schedule.duration = duration;
    return schedule;
}

const std::set<int> kEveryDay = {1, 2, 3, 4, 5, 6, 7};

TEST(ScheduleOccurrence, WindowIncludesItsStartExcludesItsEndAndBelongsToTheDayItStarts) {
    const auto lateMonday = weekly({kMonday}, 23, 0, 2 * 3'600);
    const auto daily = weekly(kEveryDay, 8, 0, 86'400);
    struct Case {
        const char* name;
        const Schedule& schedule;
        Date instant;
        // The start of the window that holds the instant, or empty when none does.
        std::optional<Date> start;
    };
    const Case cases[] = {
        {"past midnight into a day not enabled", lateMonday, at({2024, 1, 9}, 0, 30), at({2024, 1, 8}, 23, 0)},
        {"at the window's end", lateMonday, at({2024, 1, 9}, 1, 0), std::nullopt},
        {"a minute before the start", lateMonday, at({2024, 1, 8}, 22, 59), std::nullopt},
        {"at the start", lateMonday, at({2024, 1, 8}, 23, 0), at({2024, 1, 8}, 23, 0)},
        {"last minute of yesterday's day-long window", daily, at({2024, 1, 9}, 7, 59), at({2024, 1, 8}, 8, 0)},
        {"today's window begins", daily, at({2024, 1, 9}, 8, 0), at({2024, 1, 9}, 8, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.schedule.occurrence(c.instant, berlin()), c.start);
    }
    // Pausing does not affect this lookup: it still reports the window that would hold the
    // instant.
    auto paused = lateMonday;
    paused.isEnabled = false;
    EXPECT_EQ(paused.occurrence(at({2024, 1, 8}, 23, 30), berlin()), at({2024, 1, 8}, 23, 0));
}

TEST(ScheduleOccurrence, NextAndPreviousAreStrictlyAfterAndBeforeWithinEightDays) {
    const auto monday = weekly({kMonday}, 9, 0, 3'600);
    const auto daily = weekly(kEveryDay, 9, 0, 3'600);
    EXPECT_EQ(monday.nextOccurrence(at({2024, 1, 7}, 10, 0), berlin()), at({2024, 1, 8}, 9, 0));
    // Asked at the very moment of a start, the search skips that one and has to reach a full seven
    // days ahead.
    EXPECT_EQ(monday.nextOccurrence(at({2024, 1, 8}, 9, 0), berlin()), at({2024, 1, 15}, 9, 0));
    EXPECT_EQ(monday.nextOccurrence(at({2024, 1, 8}, 10, 0), berlin()), at({2024, 1, 15}, 9, 0));
    EXPECT_EQ(daily.nextOccurrence(at({2024, 1, 8}, 9, 0), berlin()), at({2024, 1, 9}, 9, 0));
    EXPECT_EQ(monday.previousOccurrence(at({2024, 1, 8}, 9, 0), berlin()), at({2024, 1, 1}, 9, 0));
    EXPECT_EQ(monday.previousOccurrence(at({2024, 1, 8}, 9, 1), berlin()), at({2024, 1, 8}, 9, 0));
    EXPECT_EQ(daily.previousOccurrence(at({2024, 1, 8}, 9, 0), berlin()), at({2024, 1, 7}, 9, 0));

    // The enabled flag stops the search forward but not the one backward: a paused schedule has no
    // next start, yet its past ones are still found.
    auto paused = monday;
    paused.isEnabled = false;
    EXPECT_EQ(paused.nextOccurrence(at({2024, 1, 7}, 10, 0), berlin()), std::nullopt);
    EXPECT_EQ(paused.previousOccurrence(at({2024, 1, 8}, 10, 0), berlin()), at({2024, 1, 8}, 9, 0));

    auto noDays = monday;
    noDays.weekdays = {};
    EXPECT_EQ(noDays.nextOccurrence(at({2024, 1, 7}, 10, 0), berlin()), std::nullopt);
    EXPECT_EQ(noDays.previousOccurrence(at({2024, 1, 8}, 10, 0), berlin()), std::nullopt);
}

TEST(ScheduleOccurrence, KeepsTheLocalTimeAcrossDaylightSavingChanges) {
    // Berlin skips from 02:00 to 03:00 on Sunday 2024-03-31.
    const auto daily = weekly(kEveryDay, 9, 0, 3'600);
    const auto sunday = daily.nextOccurrence(at({2024, 3, 30}, 10, 0), berlin());
    ASSERT_TRUE(sunday);
    EXPECT_EQ(*sunday, at({2024, 3, 31}, 9, 0));
    // The two starts show the same local time but lie 82,800 seconds apart, so adding a fixed
    // 86,400 would land on 10:00.
    EXPECT_EQ(*sunday - at({2024, 3, 30}, 9, 0), 23 * 3'600);
    EXPECT_EQ(daily.previousOccurrence(*sunday, berlin()), at({2024, 3, 30}, 9, 0));

    // A start in the skipped hour happens as late after the gap as it lay inside it.
    const auto skipped = weekly({kSunday}, 2, 30, 3'600);
    // 02:30 lies 30 minutes into the skipped hour, so the block starts 30 minutes after the gap's
    // end, at 03:30.
    EXPECT_EQ(skipped.occurrence(at({2024, 3, 31}, 3, 45), berlin()), at({2024, 3, 31}, 3, 30));

    // Sunday has 23 hours, so a day-long block from Saturday 23:30 runs to 00:30 on Monday: early Monday lies
    // in a block that began two calendar days before it.
    const auto saturdayNight = weekly({kSaturday}, 23, 30, 86'400);
    // Trying just today and yesterday as starting days would miss this window. It ends at 00:30,
    // and the end is excluded, so the next check finds nothing.
    EXPECT_EQ(saturdayNight.occurrence(at({2024, 4, 1}, 0, 15), berlin()), at({2024, 3, 30}, 23, 30));
    EXPECT_EQ(saturdayNight.occurrence(at({2024, 4, 1}, 0, 30), berlin()), std::nullopt);
}

TEST(ScheduleOccurrence, WeekdaysAndDaysAreThoseOfTheCalendarPassedIn) {
    // Tuesday 08:30 in Tokyo is still Monday 23:30 in UTC.
    const auto tuesdayMorning = weekly({kTuesday}, 8, 0, 3'600);
    const auto tokyo = zone("Asia/Tokyo");
    const auto instant = tokyo.date({2024, 1, 9}, 8, 30).value();
    EXPECT_EQ(tuesdayMorning.occurrence(instant, tokyo), tokyo.date({2024, 1, 9}, 8, 0));
    EXPECT_EQ(tuesdayMorning.occurrence(instant, zone("UTC")), std::nullopt);
}

TEST(ScheduleOrder, EarlierStartFirstThenIdentifierText) {
    auto first = validSchedule(0x9F);
    auto second = validSchedule(0xA0); // "…09F" sorts before "…0A0" as text and as bytes
    const Date early{100}, late{200};
    // The earlier start wins although its identifier is the larger one; identifiers decide when
    // the starts are equal.
    EXPECT_TRUE(Schedule::resolvesBefore(second, early, first, late));
    EXPECT_FALSE(Schedule::resolvesBefore(first, late, second, early));
    EXPECT_TRUE(Schedule::resolvesBefore(first, early, second, early));
    EXPECT_FALSE(Schedule::resolvesBefore(second, early, first, early));
    // A schedule does not come before itself, as a strict ordering for sorting requires.
    EXPECT_FALSE(Schedule::resolvesBefore(first, early, first, early));
}

TEST(ScheduleWeek, SplitsABlockThatRunsPastSaturdayMidnight) {
    const auto saturdayNight = weekly({kSaturday, kMonday}, 23, 0, 2 * 3'600);
    // Positions are seconds from the start of Sunday. Saturday 23:00 is 6 * 86,400 + 82,800 =
    // 601,200, which leaves 3,600 of the week's 604,800 seconds, so the other 3,600 go to a
    // segment at 0. Monday's block also passes midnight but stays whole, since just the end of the
    // week splits one.
    EXPECT_EQ(saturdayNight.weeklySegments(),
              (std::vector<WeeklyInterval>{{86'400 + 82'800, 7'200}, {601'200, 3'600}, {0, 3'600}}));
    // Runs from 00:30 to 00:40 on Sunday, inside the part that was carried over to the start of
    // the week.
    auto sundayEarly = weekly({kSunday}, 0, 30, 600);
    sundayEarly.id = numberedID(2);
    EXPECT_EQ(saturdayNight.overlaps(std::vector{sundayEarly}), std::vector{sundayEarly});
}

TEST(ScheduleWeek, ReportsEachOverlappingOtherOnceInOrderButNeverTouchingPausedOrItself) {
    // Runs from 09:00 to 10:00 on both days, so the next schedule, from 10:00, touches it without
    // sharing a second.
    const auto mine = weekly({kMonday, kTuesday}, 9, 0, 3'600);
    auto touching = weekly({kMonday}, 10, 0, 3'600);
    touching.id = numberedID(2);
    // Overlaps on Monday and on Tuesday but must be listed once.
    auto both = weekly({kMonday, kTuesday}, 9, 30, 3'600);
    both.id = numberedID(3);
    auto paused = both;
    paused.id = numberedID(4);
    paused.isEnabled = false;
    auto within = weekly({kTuesday}, 9, 10, 60);
    within.id = numberedID(5);
    // Keeps the same identifier, and that is what marks it as the same schedule, even though its
    // weekdays differ.
    auto itself = mine;
    itself.weekdays = {kMonday};
    // The result keeps the order of the input, not that of the identifiers: number 5 comes before
    // number 3.
    EXPECT_EQ(mine.overlaps(std::vector{within, touching, paused, itself, both}), (std::vector{within, both}));

    // Its own enabled flag plays no part.
    auto pausedMine = mine;
    pausedMine.isEnabled = false;
    EXPECT_EQ(pausedMine.overlaps(std::vector{both}), std::vector{both});
}

} // namespace
} // namespace mirelund
