// Scheduled starts, the outcomes recorded for each occurrence, and saving schedules. Occurrences are reckoned in
// Europe/Berlin, where 2025-03-30 begins on Sunday at 00:00 CET (23:00 UTC) and jumps from 02:00 CET to 03:00
// CEST.

#include "DaemonCoreTests/CoordinatorHarness.h"
#include "MirelundCoreTests/ScheduleFixtures.h"

namespace mirelund::daemon::testing {
namespace {

using RunOutcome = ScheduleRun::Outcome;
using Runs = std::vector<ScheduleRun>;

const AppRule kEditor{.bundleID = "com.vendor.editor", .teamID = "TEAM123456", .name = "Editor"};
// Weekdays count from 1 on Sunday to 7 on Saturday; 2025-03-29, the day most of these tests start
// on, is a Saturday.
constexpr int kSunday = 1;
constexpr int kSaturday = 7;

// A time in March 2025, UTC.
Date utc(int day, int hour, int minute, int second = 0) {
    // Counts from kNoon, which is 12:00 UTC on the 29th, and gives negative steps for earlier
    // hours: utc(30, 1, 15) is one day less eleven hours plus 900 s, or 47,700 s after it. UTC has
    // no clock change, so plain seconds are exact.
    return kNoon + ((day - 29) * 86'400 + (hour - 12) * 3'600 + minute * 60 + second);
}

// Weekly from `hour`:`minute` Berlin time, blocking example.com.
Schedule weekly(unsigned number, int weekday, int hour, int minute, double duration) {
    // The start is in minutes after Berlin midnight. On Saturday Berlin is one hour ahead of UTC,
    // so 13:10 is stored as 790 and opens at 12:10 UTC.
    Schedule schedule = mirelund::testing::validSchedule(number);
    schedule.weekdays = {weekday};
    schedule.startMinute = hour * 60 + minute;
    schedule.duration = duration;
    return schedule;
}

class CoordinatorSchedules : public CoordinatorTest {
protected:
    // An ASSERT leaves just this function, so after a failed save the calling test carries on with
    // its next line.
    void save(std::vector<Schedule> schedules) {
        auto saved = coordinator->saveSchedules(schedules);
        ASSERT_TRUE(saved) << describe(saved.error());
    }
    // Reads the set back through the coordinator. A schedule with no recorded run yields an empty
    // list, because operator[] adds one.
    Runs history(const Schedule& schedule) { return coordinator->scheduleSet().value().history[schedule.id]; }
    // Ticks every 15 s until an outcome other than idle comes.
    Outcome tickUntilStarted(int mostTicks) {
        // The bound keeps a schedule that does not start from looping forever; the idle outcome
        // returned then fails the caller's check.
        for (int ticks = 0; ticks < mostTicks; ++ticks) {
            auto outcome = tickAfter(15);
            if (outcome.kind != Kind::idle) return outcome;
        }
        return Outcome::idle();
    }
};

TEST_F(CoordinatorSchedules, StartsAtTheFirstTickInsideTheWindowForWhatIsLeftOfIt) {
    const Schedule work = weekly(1, kSaturday, 13, 10, 3'600); // 12:10 to 13:10 UTC
    save({work});
    // Puts the ticks 7 s off the full minute, so that none falls on the opening itself. The
    // fortieth tick comes at 12:10:07 and leaves 3,593 s of the hour.
    clock.advance(7);
    const auto started = tickUntilStarted(100);
    ASSERT_EQ(started.kind, Kind::running);
    const SessionState& session = *started.state;
    EXPECT_EQ(session.startedAt, utc(29, 12, 10, 7));
    EXPECT_EQ(session.totalDuration, 3'593);
    EXPECT_EQ(session.scheduleID, work.id);
    EXPECT_EQ(session.scheduleName, "Work");
    EXPECT_EQ(hosts(), hostsWithBlock(session.id, {"example.com", "www.example.com"}));
    EXPECT_EQ(events.take(), (std::vector<std::string>{"rules changed", "flush"}));
    // Records the occurrence, 12:10:00, and not the moment of the start seven seconds later. Later
    // ticks compare the same occurrence with it and so recognise that it has fired.
    EXPECT_EQ(coordinator->scheduleSet().value().lastFired, (std::map<Uuid, Date>{{work.id, utc(29, 12, 10)}}));
    EXPECT_EQ(history(work), (Runs{{utc(29, 12, 10), RunOutcome::ran, 3'593}}));
    EXPECT_EQ(logged(LogLevel::notice).back(),
              fmt::format("schedule {} started session {}, 3593s of its window left, 0 breaks", work.id.text(),
                          session.id.text()));

    // While it runs, the schedule is seen as already fired: logged, never recorded.
    EXPECT_EQ(tickAfter(15).kind, Kind::running);
    EXPECT_EQ(logged(LogLevel::notice).back(), fmt::format("schedule {} skipped: alreadyFired", work.id.text()));
    EXPECT_EQ(history(work), (Runs{{utc(29, 12, 10), RunOutcome::ran, 3'593}}));

    // It ends with the window.
    const auto ended = tickAfter(3'578);
    EXPECT_EQ(ended.kind, Kind::ended);
    // The start at 12:10:07, one tick of 15 s and this one of 3,578 s add up to 13:10:00 exactly,
    // so a late start does not push the end back.
    EXPECT_EQ(clock.wallClock(), utc(29, 13, 10));
    EXPECT_EQ(tickAfter(15), Outcome::idle());
}

TEST_F(CoordinatorSchedules, StartsAcrossMidnightAndTheChangeToSummerTime) {
    // Sunday 03:15 CEST, which comes 2 h 25 min after Saturday 23:50 CET.
    const Schedule early = weekly(1, kSunday, 3, 15, 3'600);
    save({early});
    // From 22:50 to 01:15 UTC is 8,700 s, or 580 ticks of 15 s, well within the bound of 1,000.
    // The last of them lands on the opening itself, so the full hour is left.
    clock.setWallClock(utc(29, 22, 50));
    const auto started = tickUntilStarted(1'000);
    ASSERT_EQ(started.kind, Kind::running);
    EXPECT_EQ(started.state->startedAt, utc(30, 1, 15));
    EXPECT_EQ(started.state->totalDuration, 3'600);
    EXPECT_EQ(history(early), (Runs{{utc(30, 1, 15), RunOutcome::ran, 3'600}}));
}

TEST_F(CoordinatorSchedules, ALaunchInsideAWindowThatOpenedBeforeMidnightStartsItWithShiftedBreaks) {
    // Saturday 23:00 CET for two hours, with breaks; the daemon starts at Sunday 00:10 CET, 70 minutes in.
    Schedule late = weekly(1, kSaturday, 23, 0, 7'200);
    late.breaks = BreakPattern::shortBreaks;
    save({late});
    clock.setWallClock(utc(29, 23, 10));
    // The launch itself evaluates the schedules, with no tick needed. The window still counts
    // although it opened on the day before.
    const auto launched = coordinator->reconcileOnLaunch();
    ASSERT_EQ(launched.kind, Kind::running);
    // 4,200 s of the 7,200 have passed by 00:10, which leaves 3,000. Breaks are placed from the
    // window's opening and then shifted by the same 4,200 s.
    EXPECT_EQ(launched.state->totalDuration, 3'000);
    // The rhythm began with the window: its break at 5,100 s falls 900 s into the session.
    EXPECT_EQ(launched.state->breaks, (std::vector<BreakWindow>{{900, 300}}));
    // The occurrence is Saturday 23:00 CET, or 22:00 UTC, though the session starts on Sunday by
    // local time.
    EXPECT_EQ(coordinator->scheduleSet().value().lastFired.at(late.id), utc(29, 22, 0));
    EXPECT_EQ(events.take(), (std::vector<std::string>{"rules changed", "pf uncut release", "flush"}));
}

TEST_F(CoordinatorSchedules, OfTwoDueSchedulesTheEarlierWindowStartsAndTheOtherStartsLate) {
    const Schedule first = weekly(1, kSaturday, 13, 10, 3'600);  // 12:10 to 13:10 UTC
    const Schedule second = weekly(2, kSaturday, 13, 20, 3'600); // 12:20 to 13:20 UTC
    // Saved in reverse order, so a choice by position in the list would start the wrong one.
    save({second, first});
    clock.setWallClock(utc(29, 12, 25));
    const auto started = coordinator->tick();
    ASSERT_EQ(started.kind, Kind::running);
    EXPECT_EQ(started.state->scheduleID, first.id);
    EXPECT_EQ(started.state->totalDuration, 2'700);
    // The schedule that lost gets an outcome without a duration. It does not count as fired, which
    // is what lets it start later in the same window.
    EXPECT_EQ(history(second), (Runs{{utc(29, 12, 20), RunOutcome::sessionRunning, std::nullopt}}));

    EXPECT_EQ(tickAfter(2'700).kind, Kind::ended);
    // Ten minutes of the second window are left: it starts late, and its run becomes a real one.
    const auto late = tickAfter(15);
    // The first session ends at 13:10 and this tick comes at 13:10:15, so 585 s remain until
    // 13:20.
    ASSERT_EQ(late.kind, Kind::running);
    EXPECT_EQ(late.state->scheduleID, second.id);
    EXPECT_EQ(late.state->totalDuration, 585);
    // The later outcome replaces the earlier entry of the same occurrence: the list still has one
    // run, now with a duration.
    EXPECT_EQ(history(second), (Runs{{utc(29, 12, 20), RunOutcome::ran, 585}}));
}

TEST_F(CoordinatorSchedules, AManualSessionOverAWholeWindowRecordsItOnce) {
    const Schedule brief = weekly(1, kSaturday, 13, 10, 600); // 12:10 to 12:20 UTC
    save({brief});
    // Runs from 12:00 to 13:00 UTC, so it covers the whole window and is still running after the
    // thirtieth tick at 12:22:30.
    startPlain(3'600);
    // Ticks 45 s apart, from 12:00:45 to 12:22:30: thirteen inside the window, the last with 30 s of it left.
    for (int ticks = 0; ticks < 30; ++ticks) ASSERT_EQ(tickAfter(45).kind, Kind::running);
    // Twelve ticks with the same outcome leave one entry, and the last skip, with the window
    // nearly over, does not overwrite it. The history therefore keeps the reason the occurrence
    // was missed.
    EXPECT_EQ(history(brief), (Runs{{utc(29, 12, 10), RunOutcome::sessionRunning, std::nullopt}}));
    // Being skipped is not firing, so no time is stored.
    EXPECT_EQ(coordinator->scheduleSet().value().lastFired, (std::map<Uuid, Date>{}));
    const auto sessionLog = logged(LogLevel::notice);
    const auto skipped = [&](std::string_view reason) {
        return std::ranges::count(sessionLog, fmt::format("schedule {} skipped: {}", brief.id.text(), reason));
    };
    // The ticks in the window fall from 12:10:30 to 12:19:30. At 12:18:45 there are still 75 s
    // left, so the running session is the reason; at 12:19:30 the 30 s left are under the
    // one-minute limit, which is checked first.
    EXPECT_EQ(skipped("sessionRunning"), 12);
    EXPECT_EQ(skipped("windowNearlyOver"), 1);
}

// Each look at whether the filter answered starts a new exchange, rung once the mutation lock is free.
TEST_F(CoordinatorSchedules, AnAppsOnlyScheduleWaitsForTheFilter) {
    Schedule apps = weekly(1, kSaturday, 13, 10, 3'600);
    // Without domains there is nothing the hosts file could block, so the session would have no
    // effect until the filter answers.
    apps.domains.clear();
    apps.apps = {kEditor};
    save({apps});
    filterAnswered = false;
    clock.setWallClock(utc(29, 12, 10, 30));
    // Empties the record so that the rings counted below come from the two ticks alone.
    events.clear();
    EXPECT_EQ(coordinator->tick(), Outcome::idle());
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    EXPECT_EQ(events.take(), (std::vector<std::string>{"filter ring", "filter ring"}));
    // Both ticks met the same obstacle in one occurrence, so one entry stands for them. Nothing
    // counts as fired, and the next tick may try again.
    EXPECT_EQ(history(apps), (Runs{{utc(29, 12, 10), RunOutcome::noFilter, std::nullopt}}));
    EXPECT_EQ(coordinator->scheduleSet().value().lastFired, (std::map<Uuid, Date>{}));

    filterAnswered = true;
    const auto started = tickAfter(15);
    ASSERT_EQ(started.kind, Kind::running);
    EXPECT_TRUE(started.state->domains.empty());
    // The third tick comes at 12:11:00, 60 s into the window. The waiting time is lost to the
    // session, and its run takes the place of the noFilter entry.
    EXPECT_EQ(history(apps), (Runs{{utc(29, 12, 10), RunOutcome::ran, 3'540}}));
    EXPECT_EQ(events.take(), (std::vector<std::string>{"filter ring", "rules changed", "flush"}));
}

TEST_F(CoordinatorSchedules, ASessionThatBlocksAppsIsFollowedUntilTheFilterEnforcesThem) {
    Schedule both = weekly(1, kSaturday, 13, 10, 3'600);
    // The domains from the fixture stay, so this schedule blocks both kinds.
    both.apps = {kEditor};
    save({both});
    clock.setWallClock(utc(29, 12, 10));
    ASSERT_EQ(coordinator->tick().kind, Kind::running);
    const ScheduleRun ran{utc(29, 12, 10), RunOutcome::ran, 3'600};
    // Differs from `ran` in the outcome alone: the occurrence and the duration stay as they were
    // when the entry is rewritten.
    const ScheduleRun without{utc(29, 12, 10), RunOutcome::ranWithoutApps, 3'600};

    tickAfter(40);
    EXPECT_EQ(history(both), Runs{ran}); // too early to tell
    // At 45 s without enforcement the entry turns into ranWithoutApps, while at 40 s it still said
    // ran. The change is not final: once the filter enforces the apps, the next tick restores it.
    tickAfter(5);
    EXPECT_EQ(history(both), Runs{without});
    filterEnforced = true;
    tickAfter(15);
    EXPECT_EQ(history(both), Runs{ran});
    EXPECT_EQ(events.take().back(), "filter ring");
}

TEST_F(CoordinatorSchedules, BreaksThatDoNotFitNeverKeepAScheduleFromStarting) {
    // The first break lasts from 600 to 900 s and the second begins at 700, so they overlap and
    // cannot be used together.
    scheduledBreaks = [](const std::optional<BreakPattern>&, double, double) {
        return std::vector<BreakWindow>{{600, 300}, {700, 300}};
    };
    // Made again after the replacement above, so that the coordinator under test is built with it.
    coordinator = makeCoordinator();
    const Schedule work = weekly(1, kSaturday, 13, 10, 3'600);
    save({work});
    clock.setWallClock(utc(29, 12, 10));
    const auto started = coordinator->tick();
    ASSERT_EQ(started.kind, Kind::running);
    // The block matters more than its rhythm: the session runs without any breaks, and an error
    // line says so.
    EXPECT_TRUE(started.state->breaks.empty());
    EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{"schedule started without its breaks"});
}

TEST_F(CoordinatorSchedules, AStrandedBlockKeepsEveryStartFromHappening) {
    // A block in the hosts file whose session the coordinator does not know. It has to count as an
    // active session, or a start would write over it.
    writeFile(hostsPath, hostsWithBlock(Uuid::random(), {"example.org"}));
    const Schedule work = weekly(1, kSaturday, 13, 10, 3'600);
    save({work});
    // Taken after the save and before the ticks, so that the comparison at the end shows whether
    // they wrote anything.
    const std::string stored = contentsOf(support / "schedules.json");
    clock.setWallClock(utc(29, 12, 10));
    EXPECT_EQ(coordinator->tick(), Outcome::idle());
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    const std::string line =
        fmt::format("schedule {} could not start: {}", work.id.text(), message(DaemonError::sessionAlreadyActive));
    // One line per tick: a start that fails is tried again at the next tick for as long as the
    // window lasts.
    EXPECT_EQ(logged(LogLevel::error), (std::vector<std::string>{line, line}));
    // The identical bytes show that neither a firing time nor an outcome was stored, so the
    // occurrence stays open.
    EXPECT_EQ(contentsOf(support / "schedules.json"), stored);
}

TEST_F(CoordinatorSchedules, AnOutcomeThatCannotBeWrittenIsLostButTheStartStands) {
    const Schedule work = weekly(1, kSaturday, 13, 10, 3'600);
    save({work});
    const std::string stored = contentsOf(support / "schedules.json");
    // Set after the save, so the schedule is on disk and the first write to fail is the one that
    // records the start.
    schedulesRefuseWrites = true;
    clock.setWallClock(utc(29, 12, 10));
    EXPECT_EQ(coordinator->tick().kind, Kind::running);
    // Checked with ASSERT because front() on an empty list below would be undefined behaviour.
    ASSERT_EQ(logged(LogLevel::fault).size(), 1);
    EXPECT_TRUE(logged(LogLevel::fault).front().starts_with("could not record that a schedule fired: "));
    EXPECT_EQ(contentsOf(support / "schedules.json"), stored);
}

TEST_F(CoordinatorSchedules, AnExtensionMayNotDelayASchedule) {
    save({weekly(1, kSaturday, 13, 40, 3'600)}); // 12:40 UTC
    // Lasts from 12:00 to 12:30 UTC, ten minutes short of the schedule's opening.
    const SessionState session = startPlain(1'800);
    // Another 900 s would end the session at 12:45, five minutes into the window, so it is
    // refused. The refusal leaves the session at 1,800 s, and 600 s more end it at 12:40 exactly,
    // which is allowed because the session is over as the window opens.
    auto refused = coordinator->extend({session.id, 1'800, 900});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SessionCoordinator::Error(DaemonError::wouldDelaySchedule));
    EXPECT_TRUE(coordinator->extend({session.id, 1'800, 600}));
}

// A failing disk: schedules that cannot be read this time stay where they are and run again once they read,
// and nothing is saved over them blind; a save is answered from the set it wrote.
TEST_F(CoordinatorSchedules, SchedulesADiskCannotReadStayAndASaveIsAnsweredFromWhatItWrote) {
    const Schedule work = weekly(1, kSaturday, 13, 10, 3'600);
    save({work});
    const auto file = support / "schedules.json";
    const std::string stored = contentsOf(file);

    // From here reads fail while the file itself stays intact.
    schedulesFailReads = true;
    EXPECT_EQ(coordinator->scheduleSet(), std::unexpected(RootFileError::failed("read", file.string(), EIO)))
        << "a set that cannot be read is no empty set";
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    // The save fails with the read error and writes nothing, since the new list would replace
    // schedules that could not be seen.
    const auto blind = coordinator->saveSchedules(std::vector{weekly(2, kSaturday, 14, 0, 3'600)});
    ASSERT_FALSE(blind);
    EXPECT_EQ(blind.error(), ScheduleSaveError(RootFileError::failed("read", file.string(), EIO)));
    EXPECT_EQ(contentsOf(file), stored);
    EXPECT_FALSE(std::filesystem::exists(support / "schedules.json.broken"));
    // A failed read is not reported as an unusable file: nothing was moved aside, and the next
    // read may succeed.
    EXPECT_EQ(coordinator->scheduleFailureReason(), std::nullopt);

    schedulesFailReads = false;
    EXPECT_EQ(coordinator->scheduleSet().value().schedules.size(), 1u);

    // The set written took effect; a read failing just after it takes nothing back.
    schedulesFailReadsAfterWrites = true;
    const auto saved = coordinator->saveSchedules(std::vector{weekly(2, kSaturday, 14, 0, 3'600)});
    ASSERT_TRUE(saved) << describe(saved.error());
    // Both are switched off so that the comparison below reads the real file and checks it against
    // the answer.
    schedulesFailReads = schedulesFailReadsAfterWrites = false;
    EXPECT_EQ(coordinator->scheduleSet().value(), *saved);
}

TEST_F(CoordinatorSchedules, SavingReplacesTheSetAndAnUnusableFileStaysReportedUntilThen) {
    EXPECT_EQ(coordinator->scheduleSet().value(), ScheduleSet{});
    EXPECT_FALSE(coordinator->hasSchedules());

    const Schedule work = weekly(1, kSaturday, 13, 10, 3'600);
    auto saved = coordinator->saveSchedules(std::vector{work});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->schedules.size(), 1);
    // Saving stamps the schedule with the current time, which the fixture's clock still holds at
    // noon.
    EXPECT_EQ(saved->schedules[0].effectiveFrom, kNoon);
    EXPECT_EQ(coordinator->scheduleSet().value(), *saved);
    EXPECT_TRUE(coordinator->hasSchedules());
    EXPECT_EQ(logged(LogLevel::notice).back(), "schedules saved: 1");

    // A refused list leaves the file as it was.
    Schedule unnamed = work;
    // Spaces alone count as no name once they are trimmed, so the list is refused.
    unnamed.name = "  ";
    const std::string stored = contentsOf(support / "schedules.json");
    EXPECT_EQ(coordinator->saveSchedules(std::vector{unnamed}).error(),
              ScheduleSaveError(DaemonError::invalidSchedule));
    EXPECT_EQ(contentsOf(support / "schedules.json"), stored);

    // The unusable file is moved aside; its schedules no longer run, and the health answer keeps saying so.
    writeFile(support / "schedules.json", "{oops", 0600);
    // The caller gets an empty set and no error, unlike with a read that fails on the disk. Only
    // the failure reason tells this state from having no schedules.
    EXPECT_EQ(coordinator->scheduleSet().value(), ScheduleSet{});
    EXPECT_EQ(coordinator->scheduleFailureReason(), "the file could not be decoded");
    EXPECT_TRUE(std::filesystem::exists(support / "schedules.json.broken"));
    // This read finds no file and nothing wrong, yet the reason must survive it and the tick that
    // follows; otherwise the loss would be reported for a moment and then forgotten.
    EXPECT_EQ(coordinator->scheduleSet().value(), ScheduleSet{});
    EXPECT_EQ(tickAfter(15), Outcome::idle());
    EXPECT_EQ(coordinator->scheduleFailureReason(), "the file could not be decoded");

    ASSERT_TRUE(coordinator->saveSchedules(std::vector{work}));
    // A successful save clears the reason, because there is a usable set again. The file moved
    // aside is kept and not deleted.
    EXPECT_EQ(coordinator->scheduleFailureReason(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(support / "schedules.json.broken"));

    // An empty list is a valid save and takes the schedules away, after which reading gives an
    // empty set again.
    ASSERT_TRUE(coordinator->saveSchedules({}));
    EXPECT_FALSE(coordinator->hasSchedules());
    EXPECT_EQ(coordinator->scheduleSet().value(), ScheduleSet{});
}

} // namespace
} // namespace mirelund::daemon::testing
