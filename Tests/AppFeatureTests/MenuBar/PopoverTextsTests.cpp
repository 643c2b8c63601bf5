/*
 * Checks the wording of three popover parts as plain values, with no view or daemon: the band for
 * the next schedule, the status of the background component, and the notice for a block left in
 * place. Tables pair inputs with the expected text, and a trace names the row that fails. The band
 * gets its time, calendar and locale as arguments, so its results do not depend on the machine.
 */
#include "AppFeature/MenuBar/ComponentStatus.h"
#include "AppFeature/MenuBar/UpcomingBand.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace popover_texts_tests {

using Band = UpcomingBandView;
const auto kUtc = *Calendar::inZone("UTC");
// Thursday 2026-01-15 10:00 UTC.
const Date kThursday = *kUtc.date({2026, 1, 15}, 10, 0);

// `startMinute` counts from midnight, so 12 * 60 is 12:00, while `duration` is in seconds. All
// seven weekdays are set, so the weekday list rules out no day that a row uses.
[[nodiscard]] Schedule deepWork(int startMinute, double duration, std::optional<BreakPattern> breaks = std::nullopt) {
    Schedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Deep work";
    schedule.isEnabled = true;
    schedule.weekdays = {1, 2, 3, 4, 5, 6, 7};
    schedule.startMinute = startMinute;
    schedule.duration = duration;
    schedule.breaks = breaks;
    return schedule;
}

TEST(UpcomingBand, WordsTheNextStartByHowSoonItIs) {
    struct Row {
        const char* name;
        UpcomingSchedule upcoming;
        Band::ViewState expected;
    };
    const auto today = deepWork(12 * 60, 7200, BreakPattern::shortBreaks);
    const auto night = deepWork(23 * 60, 7200);
    const auto shortWithBreaks = deepWork(10 * 60 + 14, 1800, BreakPattern::longBreaks);
    // The day word comes from the row's start date, the clock times from the schedule: three days
    // ahead the date is Sunday 10:00, yet the text says 12:00 to 14:00. Breaks are mentioned only
    // where the pattern fits, as short breaks do in 7,200 seconds and long breaks do not in 1,800.
    // In the imminent row, 899 seconds count as 14 whole minutes.
    const Row rows[] = {
        {"later today, with breaks that fit",
         {UpcomingSchedule::Kind::armed, today, kThursday + 7200},
         Band::Line{"\u201CDeep work\u201D \u00B7 today, 12:00\u201314:00 \u00B7 with breaks", "calendar"}},
        {"across midnight, tomorrow",
         {UpcomingSchedule::Kind::armed, night, kThursday + 86400 + 13 * 3600},
         Band::Line{"\u201CDeep work\u201D \u00B7 tomorrow, 23:00\u201301:00", "calendar"}},
        {"three days ahead",
         {UpcomingSchedule::Kind::armed, today, kThursday + 3 * 86400},
         Band::Line{"\u201CDeep work\u201D \u00B7 Sun, 12:00\u201314:00 \u00B7 with breaks", "calendar"}},
        {"imminent, breaks that do not fit",
         {UpcomingSchedule::Kind::imminent, shortWithBreaks, kThursday + 899},
         Band::Imminent{"\u201CDeep work\u201D starts in 14 minutes",
                        "10:14\u201310:44 \u00B7 can't be stopped once it starts", "10:14\u201310:44",
                        "can't be stopped once it starts"}},
        {"unavailable",
         {UpcomingSchedule::Kind::unavailable},
         Band::Line{"Can't check for schedules right now.", "calendar.badge.exclamationmark"}},
        {"unreadable",
         {UpcomingSchedule::Kind::unreadable},
         Band::Line{"Your schedules couldn't be read, so none of them will run.", "calendar.badge.exclamationmark"}},
        {"checking", {UpcomingSchedule::Kind::checking}, Band::Hidden{}},
        {"nothing", {}, Band::Hidden{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Band::make(row.upcoming, kThursday, kUtc, "en_GB"), row.expected);
    }
}

TEST(ComponentStatus, OnlyThreeStatesNeedANoticeAndOnlyRunningIsGreen) {
    using Kind = ComponentStatus::Kind;
    using Emphasis = ComponentStatus::Emphasis;
    struct Row {
        ComponentStatus status;
        const char* text;
        Emphasis emphasis;
        bool notice;
    };
    // Emphasis and notice are separate answers: blocking without a countdown asks for attention
    // and still has no notice.
    const Row rows[] = {
        {ComponentStatus::notResponding(""), "Not responding", Emphasis::attention, true},
        {ComponentStatus::finishingUpdate(false), "Finishing an update\u2026", Emphasis::unknown, false},
        {ComponentStatus::finishingUpdate(true), "Update finishes after this session", Emphasis::unknown, false},
        {ComponentStatus::of(Kind::notInstalled), "Not set up yet", Emphasis::unknown, false},
        {ComponentStatus::of(Kind::checking), "Checking\u2026", Emphasis::unknown, false},
        {ComponentStatus::of(Kind::running), "Background component running", Emphasis::ok, false},
        {ComponentStatus::of(Kind::blockingWithoutCountdown), "Blocking \u00B7 no countdown", Emphasis::attention,
         false},
        {ComponentStatus::of(Kind::cannotManageBlocks), "Can't manage blocks", Emphasis::attention, true},
        {ComponentStatus::of(Kind::restartToFinishUpdate), "Restart to finish updating", Emphasis::attention, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.status.text(), row.text);
        EXPECT_EQ(row.status.emphasis(), row.emphasis);
        EXPECT_EQ(row.status.needsNotice(), row.notice);
    }
    // An empty detail still gives a notice; the assertion guards the dereferences that follow.
    const auto empty = ComponentStatus::notResponding("").notice();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->detail, "");
    EXPECT_TRUE(empty->isDetailSelectable);
    // The detail is part of equality, so a changed reason counts as a changed status.
    EXPECT_NE(ComponentStatus::notResponding("a"), ComponentStatus::notResponding("b"));
}

TEST(StrandedNotice, NamesWhatStayedBlocked) {
    struct Row {
        int sites;
        int apps;
        const char* phrase;
    };
    // Sites are named when there are some or when both counts are zero; with apps alone they are
    // left out. A count of one takes the singular.
    const Row rows[] = {{2, 0, "2 sites stayed blocked."},
                        {0, 0, "0 sites stayed blocked."},
                        {0, 1, "1 app stayed blocked."},
                        {1, 3, "1 site and 3 apps stayed blocked."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phrase);
        // Looks for the phrase inside the body, so the text around it is not pinned down here.
        EXPECT_NE(strandedBody(StrandedNotice::blocked, row.sites, row.apps).find(row.phrase), std::string::npos);
    }
    // During a break the text does not depend on the counts.
    EXPECT_EQ(strandedBody(StrandedNotice::onBreak, 1, 2), strandedBody(StrandedNotice::onBreak, 9, 0));
}

} // namespace popover_texts_tests
} // namespace
} // namespace mirelund::app
