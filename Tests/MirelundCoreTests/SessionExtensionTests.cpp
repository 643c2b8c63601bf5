/*
 * Checks which amounts of extra time a running session is offered and why an amount is refused.
 * Times are local to Berlin and counted from a fixed noon, and schedules are built by daily, so
 * each expected result can be worked out by hand. options, refusal and firstDelayed are given the
 * session, its remaining time and the schedules. A refusal comes from a schedule already waiting,
 * then from the daily maximum, then from a schedule that would start before the new end, in that
 * order of rank.
 */
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/SessionExtension.h"
#include "MirelundCore/SessionState.h"
#include "ScheduleFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirelund {
namespace {

using SessionExtension::Refusal;
using testing::numberedID;
using testing::validSchedule;
using Refusals = std::vector<std::optional<Refusal>>;

} // namespace

namespace SessionExtension {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Refusal. That is why the unnamed namespace is closed above and opened again below.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << "refusal " << static_cast<int>(refusal.kind) << " \"" << refusal.name << "\" at "
         << refusal.at.sinceReferenceDate;
}
} // namespace SessionExtension

namespace {

constexpr double kMinute = 60;

// Created on first use, which matters because kNow is computed from it during the initialisation
// of this file's constants.
const Calendar& berlinCalendar() {
    static const Calendar calendar = Calendar::inZone("Europe/Berlin").value();
    return calendar;
}

// Local time in Berlin; 2024-01-08 is a Monday.
Date at(int day, int hour, int minute, int second = 0) {
    return berlinCalendar().date({2024, 1, day}, hour, minute).value() + second;
}

// Monday noon, the present moment in every test below.
const Date kNow = at(8, 12, 0);

// The session began ten minutes ago whatever its total. The remaining time is passed separately,
// so tests can vary the total and the rest independently.
SessionState sessionLasting(double totalDuration) {
    return SessionState{.totalDuration = totalDuration, .startedAt = kNow - 600};
}

// A daily schedule from `hour`:`minute` Berlin time for `duration` seconds.
Schedule daily(unsigned number, int hour, int minute, double duration) {
    auto schedule = validSchedule(number);
    schedule.name = "Schedule " + std::to_string(number);
    schedule.weekdays = {1, 2, 3, 4, 5, 6, 7};
    // Minutes since midnight: 11:55 becomes 11 * 60 + 55 = 715.
    schedule.startMinute = hour * 60 + minute;
    schedule.duration = duration;
    return schedule;
}

// One entry for each offered amount, in the order 900, 1,800 and 3,600 seconds; an empty entry
// means that the amount is allowed.
Refusals refusalsOf(const SessionState& running, double remaining, const ScheduleSet& schedules) {
    Refusals refusals;
    for (const auto& option : SessionExtension::options(running, remaining, schedules, kNow, berlinCalendar()))
        refusals.push_back(option.refusal);
    return refusals;
}

TEST(SessionExtension, OffersTheThreeAmountsInOrderWithinTheDailyMaximum) {
    const auto options = SessionExtension::options(sessionLasting(3'600), 1'800, ScheduleSet{}, kNow, berlinCalendar());
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (SessionExtension::Option{900, std::nullopt}));
    EXPECT_EQ(options[1].amount, 1'800);
    EXPECT_EQ(options[2].amount, 3'600);

    // The maximum is 86,400 seconds. From 85,000, adding 900 gives 85,900 and is allowed, while
    // adding 1,800 gives 86,800 and is refused.
    const auto beyond = Refusal::beyondMaximum();
    EXPECT_EQ(refusalsOf(sessionLasting(3'600), 1'800, {}), (Refusals{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(refusalsOf(sessionLasting(85'000), 1'800, {}), (Refusals{std::nullopt, beyond, beyond}));
    // The limit is on the total, not on what is left.
    EXPECT_EQ(refusalsOf(sessionLasting(85'500), 60, {}), (Refusals{std::nullopt, beyond, beyond}));
    // 85,500 + 900 is exactly 86,400 and still allowed; half a second more refuses even the
    // smallest amount.
    EXPECT_EQ(refusalsOf(sessionLasting(85'500.5), 60, {}), (Refusals{beyond, beyond, beyond}));
}

TEST(SessionExtension, AnOccurrenceWaitingForTheSessionRefusesEveryAmount) {
    // Began five minutes ago, ends in an hour; the session has ten minutes left.
    const auto waiting = daily(1, 11, 55, 65 * kMinute);
    // The window runs from 11:55 to 13:00 and the session ends at 12:10, which leaves 50 minutes
    // of the window for the schedule.
    const ScheduleSet schedules{.schedules = {waiting}};
    const auto refused = Refusal::scheduleWaiting("Schedule 1");
    EXPECT_EQ(refusalsOf(sessionLasting(3'600), 10 * kMinute, schedules), (Refusals{refused, refused, refused}));
    // It outranks the daily maximum.
    EXPECT_EQ(refusalsOf(sessionLasting(85'000), 10 * kMinute, schedules), (Refusals{refused, refused, refused}));

    struct Case {
        const char* name;
        ScheduleSet schedules;
        SessionState running;
        double remaining;
    };
    auto started = sessionLasting(3'600);
    started.scheduleID = waiting.id;
    auto fired = schedules;
    fired.lastFired[waiting.id] = at(8, 11, 55);
    // A firing recorded for yesterday's occurrence says nothing about today's, so this set must
    // still be refused, unlike the one above.
    auto firedBefore = schedules;
    firedBefore.lastFired[waiting.id] = at(7, 11, 55);
    auto paused = schedules;
    paused.schedules[0].isEnabled = false;
    // Each row removes one condition for waiting. In the third, the session ends at 12:59:30 and
    // leaves only 30 seconds of the window, less than the minute that is needed.
    const Case cases[] = {
        {"it started this session", schedules, started, 10 * kMinute},
        {"it has fired", fired, sessionLasting(3'600), 10 * kMinute},
        {"its window ends 30 s after the session", schedules, sessionLasting(3'600), 65 * kMinute - 5 * kMinute - 30},
        {"it is paused", paused, sessionLasting(3'600), 10 * kMinute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalsOf(c.running, c.remaining, c.schedules),
                  (Refusals{std::nullopt, std::nullopt, std::nullopt}));
    }
    EXPECT_EQ(refusalsOf(sessionLasting(3'600), 10 * kMinute, firedBefore), (Refusals{refused, refused, refused}));
    // With a minute of its window left at the session's end it still counts.
    EXPECT_EQ(refusalsOf(sessionLasting(3'600), 59 * kMinute, schedules), (Refusals{refused, refused, refused}));
}

TEST(SessionExtension, AnOccurrenceStartingBeforeTheNewEndRefusesTheAmountsThatReachIt) {
    // The session ends at 12:10, so even 15 more minutes reach 12:25 and pass the start at 12:20.
    const auto soon = daily(1, 12, 20, 3'600);
    const auto startsSoon = Refusal::scheduleStarts("Schedule 1", at(8, 12, 20));
    EXPECT_EQ(refusalsOf(sessionLasting(3'600), 10 * kMinute, {.schedules = {soon}}),
              (Refusals{startsSoon, startsSoon, startsSoon}));

    // Now the session ends at 12:20: 15 minutes more reach 12:35 and stay clear of 12:40, but 30
    // minutes reach 12:50.
    const auto later = daily(2, 12, 40, 3'600);
    const auto startsLater = Refusal::scheduleStarts("Schedule 2", at(8, 12, 40));
    EXPECT_EQ(refusalsOf(sessionLasting(3'600), 20 * kMinute, {.schedules = {later}}),
              (Refusals{std::nullopt, startsLater, startsLater}));
    // The daily maximum outranks a schedule that starts later.
    EXPECT_EQ(refusalsOf(sessionLasting(85'000), 20 * kMinute, {.schedules = {later}}),
              (Refusals{std::nullopt, Refusal::beyondMaximum(), Refusal::beyondMaximum()}));
}

TEST(SessionExtension, AnOccurrenceAheadCountsWhileItsWindowKeepsAMinuteAfterTheSession) {
    // 12:20 for an hour; the session's current end leaves `left` seconds of that window.
    const auto soon = daily(1, 12, 20, 3'600);
    const auto startsSoon = Refusal::scheduleStarts("Schedule 1", at(8, 12, 20));
    struct Case {
        double left;
        std::optional<Refusal> refusal;
    };
    // The limit is inclusive: exactly 60 seconds of window still count, 59 do not.
    for (const auto& c : {Case{61, startsSoon}, Case{60, startsSoon}, Case{59, std::nullopt}}) {
        SCOPED_TRACE(c.left);
        // The window ends at 13:20, 4,800 seconds after noon, so 60 seconds left means 4,740
        // remaining. The session already runs past the start at 12:20, so what decides is how much
        // of the window is left.
        const double remaining = at(8, 13, 20) - c.left - kNow;
        EXPECT_EQ(refusalsOf(sessionLasting(7'200), remaining, {.schedules = {soon}}),
                  (Refusals{c.refusal, c.refusal, c.refusal}));
    }
}

TEST(SessionExtension, LooksPastOccurrencesThatEndBeforeTheSessionDoes) {
    // The session runs until 11:00 tomorrow. Today's 11:30 window, under way, ends long before that;
    // tomorrow's begins at 11:30, within reach of an hour more but not of half an hour.
    const auto lateMorning = daily(1, 11, 30, 3'600);
    // 23 hours are 82,800 seconds, and another hour makes exactly 86,400, so the daily maximum
    // stays out of the result. Half an hour more ends at 11:30 exactly, when the window begins; a
    // start at the new end is not refused.
    const double remaining = 23 * 3'600;
    EXPECT_EQ(refusalsOf(sessionLasting(remaining), remaining, {.schedules = {lateMorning}}),
              (Refusals{std::nullopt, std::nullopt, Refusal::scheduleStarts("Schedule 1", at(9, 11, 30))}));
    // The new end comes first and the present end second; swapping them would still compile.
    const auto delayed =
        SessionExtension::firstDelayed(kNow + remaining + 3'600, kNow + remaining, sessionLasting(remaining),
                                       {.schedules = {lateMorning}}, kNow, berlinCalendar());
    EXPECT_EQ(delayed, (SessionExtension::Delayed{lateMorning, at(9, 11, 30)}));
}

TEST(SessionExtension, NamesTheOccurrenceDealtWithFirst) {
    const auto late = daily(1, 12, 25, 3'600);
    const auto secondText = daily(0xA0, 12, 20, 3'600);
    const auto firstText = daily(0x9F, 12, 20, 3'600);
    // The list order is the reverse of the expected one, so the position in it cannot decide. The
    // earliest start wins, and between the two at 12:20 the identifier whose text sorts first, as
    // 9F comes before A0.
    const ScheduleSet schedules{.schedules = {late, secondText, firstText}};
    const auto delayed = SessionExtension::firstDelayed(kNow + 3'600, kNow + 600, sessionLasting(3'600), schedules,
                                                        kNow, berlinCalendar());
    EXPECT_EQ(delayed, (SessionExtension::Delayed{firstText, at(8, 12, 20)}));

    // A waiting occurrence comes before any that starts later, whatever the list order.
    auto waiting = daily(3, 11, 55, 3'600);
    // The window from 11:55 to 12:55 is under way and the session ends at 12:10, so the schedule
    // listed second is the one named.
    const ScheduleSet withWaiting{.schedules = {firstText, waiting}};
    EXPECT_EQ(SessionExtension::refusal(900, sessionLasting(3'600), 600, withWaiting, kNow, berlinCalendar()),
              Refusal::scheduleWaiting("Schedule 3"));
}

TEST(SessionExtension, AnswersAtOnceForASessionThatClaimsToRunForAges) {
    const ScheduleSet schedules{.schedules = {daily(1, 8, 0, 3'600)}};
    // About 116 million days. Stepping through a daily schedule's occurrences up to that end would
    // take very long, so the answer has to come without such a walk. The 08:00 window is over by
    // noon and is not waiting, which leaves the daily maximum as the reason.
    const double ages = 1e13;
    EXPECT_EQ(SessionExtension::refusal(900, sessionLasting(ages), ages, schedules, kNow, berlinCalendar()),
              Refusal::beyondMaximum());
    // Adding to infinity leaves infinity, which has to compare as above the maximum and not lead
    // to an endless search.
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SessionExtension::refusal(900, sessionLasting(infinite), infinite, schedules, kNow, berlinCalendar()),
              Refusal::beyondMaximum());
}

TEST(SessionExtension, TakesWholeMinutesUpToADay) {
    struct Case {
        double amount;
        bool valid;
    };
    // 90 is a minute and a half; 86,460 is a whole number of minutes but one more than a day has.
    // Both ends, 60 and 86,400, are accepted.
    const Case cases[] = {
        {0, false}, {90, false}, {86'460, false}, {-60, false}, {std::numeric_limits<double>::quiet_NaN(), false},
        {60, true}, {900, true}, {86'400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(SessionExtension::isValid(c.amount), c.valid);
    }
}

} // namespace
} // namespace mirelund
