/*
 * Checks the decision of which schedule to start at a given moment, and why the others that are
 * due do not start. The tests build a ScheduleSet, pass it to ScheduleEvaluator::decide with a
 * time, the Berlin calendar and whether a session runs, and compare the whole ScheduleDecision,
 * its start and its skips together. The time is an argument, so no test waits or reads a clock.
 * One test fixes the order of the reasons, one the arithmetic of windows across midnight and clock
 * changes, and one the choice between several due schedules.
 */
#include "DaemonCore/ScheduleEvaluator.h"

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCoreTests/ScheduleFixtures.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace mirelund::daemon {

// A decision prints as its start and its skips, so that a failed comparison says what differed. Internal, so
// that other tests of this executable may print decisions their own way.
static void PrintTo(const ScheduleDecision& decision, std::ostream* out) {
    *out << std::fixed << std::setprecision(1);
    // Without a start the optional is empty and its members may not be read, so the two cases
    // print separately.
    if (decision.start)
        *out << "start " << decision.start->schedule.id.text() << " at "
             << decision.start->occurrence.sinceReferenceDate << " for " << decision.start->duration << " s, "
             << decision.start->offset << " s late";
    else *out << "no start";
    // The skips follow in either case, because a decision that starts one schedule can still skip
    // others.
    for (const auto& [id, reason] : decision.skipped) *out << "; " << id.text() << " " << caseName(reason);
}

namespace {

using Reason = ScheduleSkipReason;

// Weekdays count from 1 on Sunday to 7 on Saturday, so a Saturday window that runs past midnight
// goes from 7 back to 1.
constexpr int kSunday = 1, kMonday = 2, kTuesday = 3, kSaturday = 7;
// These are real seconds, not wall time: adding kHour on the night of a clock change can leave the
// wall clock where it was.
constexpr double kHour = 3'600, kWeek = 7 * 86'400;

// Built on first use and then shared by the tests. The call to value() throws if the system has no
// such time zone, so a missing zone fails loudly instead of shifting the expected times.
const Calendar& berlin() {
    static const Calendar calendar = Calendar::inZone("Europe/Berlin").value();
    return calendar;
}

// Local time in Berlin. 2024-01-08 is a Monday; 2024-03-31 and 2024-10-27 are the Sundays on which the clocks
// go forward from 02:00 to 03:00 and back from 03:00 to 02:00.
Date at(CalendarDay day, int hour, int minute) { return berlin().date(day, hour, minute).value(); }

// The number decides the identifier, and a smaller number gives a smaller identifier, which the
// test of equal windows relies on. The start is kept as minutes after local midnight, so 9:30
// becomes 570, while the duration is in seconds and may reach into the next day.
Schedule weekly(unsigned number, std::set<int> weekdays, int hour, int minute, double duration) {
    auto schedule = mirelund::testing::validSchedule(number);
    schedule.weekdays = std::move(weekdays);
    schedule.startMinute = hour * 60 + minute;
    schedule.duration = duration;
    return schedule;
}

// A schedule without an entry in `lastFired` counts as one that has not fired yet.
ScheduleSet setOf(std::vector<Schedule> schedules, std::map<Uuid, Date> lastFired = {}) {
    return ScheduleSet{.schedules = std::move(schedules), .lastFired = std::move(lastFired)};
}

// `duration` is what remains of the window and `offset` is how much has passed, so the two add up
// to the schedule's full length: at 09:45 in a window from 09:00 to 10:00 they are 900 and 2,700.
ScheduleDecision starts(const Schedule& schedule, Date occurrence, double duration, double offset,
                        std::map<Uuid, Reason> skipped = {}) {
    return ScheduleDecision{ScheduleDecision::Start{schedule, occurrence, duration, offset}, std::move(skipped)};
}

ScheduleDecision skips(std::map<Uuid, Reason> skipped) { return ScheduleDecision{std::nullopt, std::move(skipped)}; }

// Several rows fit more than one reason at once, which is what fixes the order: paused, then
// alreadyFired, then windowNearlyOver, then sessionRunning. Reordering the evaluator's checks
// would change the reason reported for those rows.
TEST(ScheduleEvaluator, GivesEachScheduleTheFirstReasonThatApplies) {
    // Mondays 09:00 for an hour; `left` is how much of the 2024-01-08 window remains at the evaluated time.
    const Date occurrence = at({2024, 1, 8}, 9, 0);
    struct Case {
        const char* name;
        bool isEnabled;
        // Empty means no entry at all. A value a week before the occurrence does not stop a start,
        // while one equal to it or later does, so the comparison is by order and not by equality.
        std::optional<Date> lastFired;
        double left;
        bool hasSession;
        std::optional<Reason> reason;
    };
    // The rows with 59.9 s and 60 s left fix the limit: a window with less than a minute left is
    // skipped, and one with exactly a minute left still starts.
    const Case cases[] = {
        {"paused though fired, nearly over and in a session", false, occurrence, 30, true, Reason::paused},
        {"paused with room to start", false, std::nullopt, 1'800, false, Reason::paused},
        {"fired for this occurrence, nearly over, in a session", true, occurrence, 30, true, Reason::alreadyFired},
        {"fired for a later occurrence", true, occurrence + kWeek, 1'800, false, Reason::alreadyFired},
        {"nearly over while a session runs", true, occurrence - kWeek, 30, true, Reason::windowNearlyOver},
        {"59.9 s left", true, std::nullopt, 59.9, false, Reason::windowNearlyOver},
        {"a session runs", true, occurrence - kWeek, 1'800, true, Reason::sessionRunning},
        {"fired last week", true, occurrence - kWeek, 1'800, false, std::nullopt},
        {"exactly 60 s left", true, std::nullopt, 60, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = weekly(1, {kMonday}, 9, 0, kHour);
        schedule.isEnabled = c.isEnabled;
        std::map<Uuid, Date> lastFired;
        if (c.lastFired) lastFired[schedule.id] = *c.lastFired;
        // Counts back from the close of the window at 10:00: with 1,800 s left it is 09:30, with
        // 30 s left it is 09:59:30.
        const Date now = occurrence + kHour - c.left;
        const auto decision = ScheduleEvaluator::decide(setOf({schedule}, lastFired), now, berlin(), c.hasSession);
        // A start must carry no skips, and a skip no start, since the whole decision is compared.
        // With 60 s left the expected start is 3,540 s late.
        if (c.reason) EXPECT_EQ(decision, skips({{schedule.id, *c.reason}}));
        else EXPECT_EQ(decision, starts(schedule, occurrence, c.left, kHour - c.left));
    }
}

// Local time decides when a window opens, but its length is counted in elapsed seconds. Computing
// the close as a local time instead would make windows across a clock change an hour too long or
// too short.
TEST(ScheduleEvaluator, StartsForWhatIsLeftOfTheWindowCountedInRealSeconds) {
    const auto monday = weekly(1, {kMonday}, 9, 0, kHour);
    const auto lateMonday = weekly(1, {kMonday}, 23, 0, 2 * kHour);
    // Begins on the last weekday and ends on the first, so the evaluator has to look back past the
    // end of the week to find it.
    const auto lateSaturday = weekly(1, {kSaturday}, 23, 0, 2 * kHour);
    // Opens at 22:00 UTC and closes six hours later at 04:00 UTC, which is 06:00 on the wall after
    // the clocks went forward.
    const auto overnightIntoSpring = weekly(1, {kSaturday}, 23, 0, 6 * kHour);
    const auto inTheSpringGap = weekly(1, {kSunday}, 2, 30, kHour);
    const auto intoAutumnFallBack = weekly(1, {kSunday}, 0, 30, 2 * kHour);
    const auto atATimeSeenTwice = weekly(1, {kSunday}, 2, 30, kHour);
    const Date springNight = at({2024, 3, 30}, 23, 0);
    const Date autumnNight = at({2024, 10, 27}, 0, 30);
    struct Case {
        const char* name;
        Schedule schedule;
        Date now;
        ScheduleDecision expected;
    };
    // A window includes its opening moment and excludes its closing one. Outside it the schedule
    // is not due at all, so the decision is nothingToDo with no skip, unlike a due schedule that
    // is held back.
    const Case cases[] = {
        {"the window opens", monday, at({2024, 1, 8}, 9, 0), starts(monday, at({2024, 1, 8}, 9, 0), kHour, 0)},
        {"ten minutes in", monday, at({2024, 1, 8}, 9, 10), starts(monday, at({2024, 1, 8}, 9, 0), 3'000, 600)},
        {"a minute before it opens", monday, at({2024, 1, 8}, 8, 59), ScheduleDecision::nothingToDo},
        {"when it closes", monday, at({2024, 1, 8}, 10, 0), ScheduleDecision::nothingToDo},
        {"on a day it does not run", monday, at({2024, 1, 9}, 9, 30), ScheduleDecision::nothingToDo},
        {"past midnight into a day it does not run", lateMonday, at({2024, 1, 9}, 0, 30),
         starts(lateMonday, at({2024, 1, 8}, 23, 0), 1'800, 5'400)},
        {"past midnight with 30 s left", lateMonday, at({2024, 1, 9}, 0, 59) + 30,
         skips({{lateMonday.id, Reason::windowNearlyOver}})},
        {"past midnight into a new week", lateSaturday, at({2024, 1, 14}, 0, 30),
         starts(lateSaturday, at({2024, 1, 13}, 23, 0), 1'800, 5'400)},
        // 23:00 CET to 05:00 CEST is six hours on the wall but five in real time.
        {"overnight across the spring change", overnightIntoSpring, at({2024, 3, 31}, 5, 30),
         starts(overnightIntoSpring, springNight, 1'800, 5.5 * kHour)},
        {"closes an hour later on the wall", overnightIntoSpring, at({2024, 3, 31}, 6, 0),
         ScheduleDecision::nothingToDo},
        // 02:30 does not exist that night; the block starts at 03:30.
        {"before a start pushed out of the gap", inTheSpringGap, at({2024, 3, 31}, 3, 15),
         ScheduleDecision::nothingToDo},
        {"after a start pushed out of the gap", inTheSpringGap, at({2024, 3, 31}, 3, 45),
         starts(inTheSpringGap, at({2024, 3, 31}, 3, 30), 2'700, 900)},
        // 00:30 CEST for two real hours ends at the first 02:30; the clock then shows 02:00 to 03:00 again.
        {"the first 02:15 of the autumn change", intoAutumnFallBack, at({2024, 10, 27}, 2, 15),
         starts(intoAutumnFallBack, autumnNight, 900, 6'300)},
        {"the second 02:15 of the autumn change", intoAutumnFallBack, at({2024, 10, 27}, 2, 15) + kHour,
         ScheduleDecision::nothingToDo},
        {"30 s before the first 02:30", intoAutumnFallBack, at({2024, 10, 27}, 2, 29) + 30,
         skips({{intoAutumnFallBack.id, Reason::windowNearlyOver}})},
        // 02:30 comes twice that night; the block starts at the first and lasts past the second.
        {"the second 02:15 inside a block begun at the first 02:30", atATimeSeenTwice,
         at({2024, 10, 27}, 2, 15) + kHour, starts(atATimeSeenTwice, at({2024, 10, 27}, 2, 30), 900, 2'700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The schedule stands alone, has not fired and meets no session, so the result depends on
        // the window alone.
        EXPECT_EQ(ScheduleEvaluator::decide(setOf({c.schedule}), c.now, berlin(), false), c.expected);
    }
}

// Skips are settled before the choice, so a schedule that cannot start does not win by having
// opened first.
TEST(ScheduleEvaluator, OfSeveralDueSchedulesTheEarliestWindowStartsAndTheOthersAreSkipped) {
    const auto nineThirty = weekly(1, {kMonday}, 9, 30, kHour);
    const auto nine = weekly(2, {kMonday}, 9, 0, kHour);
    const auto nineAgain = weekly(3, {kMonday}, 9, 0, kHour);
    // Not due on a Monday, so it must be missing from the skips of the mixed set, not listed with
    // a reason.
    const auto tuesday = weekly(4, {kTuesday}, 9, 0, kHour);
    auto paused = weekly(5, {kMonday}, 9, 0, kHour);
    paused.isEnabled = false;
    const auto fired = weekly(6, {kMonday}, 9, 40, kHour);
    // Opens before the others but closes at 09:45:30, which leaves 30 s at the evaluated time: it
    // must be skipped without keeping the 09:00 window from starting.
    const auto nearlyOver = weekly(7, {kMonday}, 8, 45, kHour + 30);
    const Date monday945 = at({2024, 1, 8}, 9, 45);
    const Date nineOClock = at({2024, 1, 8}, 9, 0);

    struct Case {
        const char* name;
        ScheduleSet set;
        bool hasSession;
        ScheduleDecision expected;
    };
    // Schedules that lose to the winner are reported as sessionRunning even when no session ran
    // before, because the winner's start takes the place of one.
    const Case cases[] = {
        {"the empty set", setOf({}), false, ScheduleDecision::nothingToDo},
        {"the window that opened first, though stored last", setOf({nineThirty, nine}), false,
         starts(nine, nineOClock, 900, 2'700, {{nineThirty.id, Reason::sessionRunning}})},
        {"equal windows go to the smaller identifier", setOf({nineAgain, nine}), false,
         starts(nine, nineOClock, 900, 2'700, {{nineAgain.id, Reason::sessionRunning}})},
        {"none while a session runs", setOf({nineThirty, nine}), true,
         skips({{nine.id, Reason::sessionRunning}, {nineThirty.id, Reason::sessionRunning}})},
        {"a mixed set",
         setOf({tuesday, paused, fired, nearlyOver, nineThirty, nine},
               {{fired.id, at({2024, 1, 8}, 9, 40)}, {nine.id, nineOClock - kWeek}}),
         false,
         starts(nine, nineOClock, 900, 2'700,
                {{paused.id, Reason::paused},
                 {fired.id, Reason::alreadyFired},
                 {nearlyOver.id, Reason::windowNearlyOver},
                 {nineThirty.id, Reason::sessionRunning}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScheduleEvaluator::decide(c.set, monday945, berlin(), c.hasSession), c.expected);
    }
}

} // namespace
} // namespace mirelund::daemon
