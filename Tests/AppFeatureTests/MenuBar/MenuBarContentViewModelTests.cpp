/*
 * Drives the popover's view model through a PopoverWorld, which scripts the daemon's answers,
 * records the calls made and moves time by hand. A test queues answers, calls refresh, starts
 * observeActivation and runs the clock, so that health, session and schedules are read, and then
 * checks the status, content, warnings and notices derived from them. The activation loop runs
 * until its stream is finished, so each test that starts it also ends it and runs the clock once
 * more.
 */
#include "AppFeatureTests/MenuBar/PopoverWorld.h"

#include "Platform/Observation/Observer.h"
#include "Platform/Preferences/Shared.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace popover_model_tests {

using testing::PopoverWorld;
using Strings = std::vector<std::string>;
using Kind = ComponentStatus::Kind;

// A healthy answer with an applied report of 4 rules. Without a session id the report belongs to
// no session, so a test about a running session must pass that session's id.
[[nodiscard]] DaemonHealth withReport(double age, std::optional<Uuid> session = std::nullopt) {
    auto health = PopoverWorld::healthy();
    FilterReport report;
    report.outcome = FilterReport::Outcome::applied;
    report.sessionID = session;
    report.ruleCount = 4;
    health.filter = FilterStatus{report, age};
    return health;
}

// The time left is total minus consumed, so running(7200, 1800) has 5400 seconds to go. Every call
// draws a new id, and two sessions built with equal arguments are therefore still different
// sessions.
[[nodiscard]] SessionState running(double total, double consumed, std::vector<AppRule> apps = {},
                                   std::vector<std::string> domains = {"social.example", "news.example"}) {
    SessionState session;
    session.id = Uuid::random();
    session.domains = std::move(domains);
    session.apps = std::move(apps);
    session.totalDuration = total;
    session.consumed = consumed;
    session.lastTick.bootID = "BOOT-P";
    session.lastTick.continuous = 1000;
    return session;
}

class PopoverModel : public ::testing::Test {
protected:
    PopoverWorld world;
    // Refers into the world, so the world must be declared before it.
    MenuBarContentViewModel& model = *world.model;

    // One status read, as an activation makes it.
    void read() {
        model.refresh();
        auto probe = std::make_unique<platform::testing::TaskProbe<void>>(world.main, model.observeActivation());
        world.clock.runReady();
        world.activations->finish();
        world.clock.runReady();
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, and its
        // later checks may then fail as well.
        ASSERT_TRUE(probe->ended());
    }
    // Queues one session answer and reads it at once, so the monitor holds the session. The read
    // is recorded as a "session" call, which later checks of the calls must allow for.
    void hold(SessionState session) {
        world.sessions.push_back(std::optional(std::move(session)));
        (void)world.run(model.refreshSession());
    }
};

// Starting the loop already makes one full read, before any activation arrives. Two activations
// that are waiting together are neither merged nor interleaved: the second health read comes only
// after the first read of the schedules.
TEST_F(PopoverModel, ReadsHealthSessionAndSchedulesOnEveryActivationInTurn) {
    platform::testing::TaskProbe<void> loop(world.main, model.observeActivation());
    world.clock.runReady();
    EXPECT_EQ(world.takeCalls(), (Strings{"health", "session", "schedules"}));
    world.activations->yield({});
    world.activations->yield({});
    world.clock.runReady();
    EXPECT_EQ(world.takeCalls(), (Strings{"health", "session", "schedules", "health", "session", "schedules"}));
    world.activations->finish();
    world.clock.runReady();
    EXPECT_TRUE(loop.ended());
}

// The one call made is a disconnect. Health and schedules keep their initial values, and a session
// read answers unknown rather than claiming that no session runs.
TEST_F(PopoverModel, MakesNoDaemonCallWhileOnboardingIsUnfinished) {
    world.onboardingReady = false;
    read();
    EXPECT_EQ(world.takeCalls(), (Strings{"disconnect"}));
    EXPECT_EQ(model.health(), DaemonHealthState{});
    EXPECT_EQ(model.scheduleFetch(), ScheduleFetch{});
    EXPECT_EQ(world.run(model.refreshSession()).kind, SessionRead::Kind::unknown);
    EXPECT_EQ(model.status(), ComponentStatus::of(Kind::notInstalled));
    EXPECT_EQ(model.content().kind, PopoverContent::Kind::onboarding);
}

// Once onboarding is ready and no tour is due, flags that were never stored settle as seen and
// done. A tour that is due, or onboarding that isn't ready, leaves them at not seen and waiting.
TEST_F(PopoverModel, SettlesTheFirstRunFlagsOnlyWhenTheyWereNeverDecided) {
    struct Row {
        const char* name;
        bool ready;
        std::optional<bool> tourDue;
        bool seen;
        FirstBlockEnd end;
    };
    const Row rows[] = {
        {"ready, tour never due", true, std::nullopt, true, FirstBlockEnd::done},
        {"ready, tour put off", true, false, true, FirstBlockEnd::done},
        {"ready, tour due", true, true, false, FirstBlockEnd::waiting},
        {"not ready", false, std::nullopt, false, FirstBlockEnd::waiting},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PopoverWorld fresh;
        fresh.onboardingReady = row.ready;
        // An absent value leaves the preference unset, which is not the same as storing false: the
        // first two rows cover the two cases separately.
        if (row.tourDue) platform::Shared(fresh.shared, tourDue).set(row.tourDue);
        fresh.model->refresh();
        platform::testing::TaskProbe<void> loop(fresh.main, fresh.model->observeActivation());
        fresh.clock.runReady();
        EXPECT_EQ(fresh.model->hasSeenBlock(), row.seen);
        EXPECT_EQ(fresh.model->firstBlockEnd(), row.end);
        fresh.activations->finish();
        fresh.clock.runReady();
    }
    // By the rule above this world would settle as seen, since it is ready and has no tour due.
    // The stored false must win.
    platform::Shared(world.shared, hasSeenBlock).set(false);
    read();
    EXPECT_EQ(model.hasSeenBlock(), false) << "a decided value is never touched by the rule";
}

// The warning needs two stale reads in a row, and a missing filter status counts as stale. The
// ages run 40, 40.5, none and 3: fresh, first stale, second stale with a warning, then fresh
// again, which clears it.
TEST_F(PopoverModel, CountsHealthReadsWithoutAFreshFilterReport) {
    const auto slack = AppRule{"com.slack", "A1B2C3D4E5", "Slack"};
    // The session must include an app, since without one there is nothing to warn about.
    hold(running(3600, 60, {slack}));
    const auto session = *world.monitor->session();
    const auto warning = [&] { return model.activeSessionViewState(session).appsWarning; };
    const std::string line = "Blocked apps can reach the internet right now. Your sites are still blocked.";

    world.healths = {withReport(40, session.id)};
    read();
    EXPECT_EQ(warning(), std::nullopt) << "exactly 40 s is fresh";
    world.healths = {withReport(40.5, session.id)};
    read();
    EXPECT_EQ(warning(), std::nullopt) << "one stale read alone does not warn";
    world.healths = {PopoverWorld::healthy()};
    read();
    EXPECT_EQ(warning(), line) << "no filter status, the second in a row";
    world.healths = {withReport(3, session.id)};
    read();
    EXPECT_EQ(warning(), std::nullopt);
    // Nothing is read between this change and the check, so the warning follows the filter switch
    // directly and doesn't wait for a second stale read.
    world.configuration = FilterConfiguration::off;
    EXPECT_EQ(warning(), line) << "filtering off warns at once";
}

// Readers are told after each health read, even when the new state equals the old. Anything that
// hangs on a read having taken place, such as the count of stale ones, would otherwise not be
// looked at again.
TEST_F(PopoverModel, EveryHealthReadTellsItsReadersAgainEvenWhenTheStateIsTheSame) {
    platform::ObservationScheduler scheduler(*world.queue);
    int evaluations = 0;
    platform::Observer reader(scheduler, [&] {
        (void)model.health();
        ++evaluations;
    });
    // The first evaluation has to run by hand, because it is what makes the observer depend on the
    // health state.
    reader.evaluate();
    read();
    const int afterFirstRead = evaluations;
    read();
    // Asks for more evaluations, not for an exact number, so the test doesn't depend on how many
    // notices one read sends.
    EXPECT_GT(evaluations, afterFirstRead) << "a healthy daemon read twice";
}

// A block that can't be managed comes first, then a session that the daemon reports but the
// monitor doesn't hold, and then the update between builds. The same foreign build therefore gives
// three results: finishing with a session, blocking without a countdown, or finishing without one.
TEST_F(PopoverModel, JudgesTheComponentFromHealthHandoverAndTheHeldSession) {
    struct Row {
        const char* name;
        PopoverWorld::HealthAnswer health;
        bool monitorHoldsASession;
        ComponentStatus expected;
    };
    // This answer has both another build and a block that can't be managed, so the row proves
    // which of the two wins.
    auto stuck = PopoverWorld::healthy("6");
    stuck.canManageBlock = false;
    auto otherWithSession = PopoverWorld::healthy("6");
    otherWithSession.hasActiveSession = true;
    auto activeUnread = PopoverWorld::healthy();
    activeUnread.hasActiveSession = true;
    const Row rows[] = {
        {"in step", PopoverWorld::healthy(), false, ComponentStatus::of(Kind::running)},
        {"stuck block wins over a handover", stuck, false, ComponentStatus::of(Kind::cannotManageBlocks)},
        {"another build, a held session", PopoverWorld::healthy("6"), true, ComponentStatus::finishingUpdate(true)},
        {"another build, an unread session", otherWithSession, false,
         ComponentStatus::of(Kind::blockingWithoutCountdown)},
        {"a session not read yet", activeUnread, false, ComponentStatus::of(Kind::blockingWithoutCountdown)},
        {"another build, first seen", PopoverWorld::healthy("6"), false, ComponentStatus::finishingUpdate(false)},
        {"unreachable", std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}), false,
         ComponentStatus::notResponding("Not connected to the background component.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PopoverWorld fresh;
        if (row.monitorHoldsASession) {
            fresh.sessions.push_back(std::optional(running(3600, 10)));
            (void)fresh.run(fresh.model->refreshSession());
            // The first answer was used up by refreshSession. The activation reads the session
            // again, and without this second one the monitor might no longer hold a session when
            // the status is judged.
            fresh.sessions.push_back(std::optional(running(3600, 10)));
        }
        fresh.healths = {row.health};
        fresh.model->refresh();
        platform::testing::TaskProbe<void> loop(fresh.main, fresh.model->observeActivation());
        fresh.clock.runReady();
        EXPECT_EQ(fresh.model->status(), row.expected);
        fresh.activations->finish();
        fresh.clock.runReady();
    }
}

// A refused connection first passes as an update that is finishing, and no start is taken
// meanwhile. If it is still refused after 60 seconds, the status changes to asking for a restart
// and the content moves to setup.
TEST_F(PopoverModel, ARefusalFinishesTheUpdateForAMinuteThenAsksForARestart) {
    const PopoverWorld::HealthAnswer refused =
        std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::refused});
    // One refusal answers the first read and one the look at 30 seconds, which leaves another for
    // the look that follows.
    world.healths = {refused, refused, refused};
    read();
    EXPECT_EQ(model.content().kind, PopoverContent::Kind::finishingUpdate);
    EXPECT_FALSE(model.daemonTakesAStart());
    // Empties the record, so the next check sees only the calls of the timed look. That look asks
    // for the session before health, unlike a read on activation.
    world.takeCalls();
    world.advance(30);
    EXPECT_EQ(world.takeCalls(), (Strings{"session", "health", "schedules"})) << "the look at 30 s";
    world.advance(30);
    EXPECT_EQ(model.status(), ComponentStatus::of(Kind::restartToFinishUpdate));
    EXPECT_EQ(model.content().kind, PopoverContent::Kind::setup);
    EXPECT_TRUE(model.status().needsNotice());
}

// A schedule failure inside an otherwise healthy answer marks the fetch as quarantined and clears
// the last stored schedules. The popover then says unreadable, so the lost file isn't mistaken for
// an empty list.
TEST_F(PopoverModel, ASetAsideScheduleFileIsUnreadableAndForgotten) {
    auto health = PopoverWorld::healthy();
    health.scheduleFailure = "the schedules file was unreadable";
    world.healths = {health};
    read();
    EXPECT_TRUE(model.scheduleFetch().quarantined);
    EXPECT_EQ(world.scheduleStore->last(), std::nullopt);
    EXPECT_EQ(model.upcoming(model.minute()).kind, UpcomingSchedule::Kind::unreadable);
}

// The wait counts from the moment the read was asked for, and the limit is inclusive: 9.9 seconds
// still shows checking, 10 shows unavailable. The late answer at 15 seconds is accepted and
// replaces that state.
TEST_F(PopoverModel, ASlowSchedulesReadShowsAsUnavailableAfterTenSeconds) {
    EXPECT_EQ(model.upcoming(model.minute()).kind, UpcomingSchedule::Kind::checking) << "not asked yet";
    world.schedulesTake = 15;
    model.refresh();
    platform::testing::TaskProbe<void> loop(world.main, model.observeActivation());
    world.clock.runReady();
    const Date since = world.time->wallClock();
    // The moment is passed in, so both sides of the limit can be tried without moving the clock
    // and letting the read end.
    EXPECT_EQ(model.upcoming(since + 9.9).kind, UpcomingSchedule::Kind::checking);
    EXPECT_EQ(model.upcoming(since + 10).kind, UpcomingSchedule::Kind::unavailable);
    world.advance(15);
    EXPECT_EQ(model.upcoming(since + 15).kind, UpcomingSchedule::Kind::none) << "no schedules once it ends";
    world.activations->finish();
    world.clock.runReady();
}

// Onboarding becomes unfinished while a session is held, which strands it. The 7200 seconds less
// 1800 consumed leave 5400, or 1h 30m. After another 5000 seconds a countdown would show 400 left,
// but the words must not change.
TEST_F(PopoverModel, AStrandedSessionKeepsTheTimeLeftAsLastRead) {
    hold(running(7200, 1800, {}, {"a.example", "b.example"}));
    world.onboardingReady = false;
    (void)world.run(model.refreshSession());
    const auto notice = model.strandedNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->headline, "A block is still in place");
    EXPECT_EQ(notice->symbol, "lock.fill");
    EXPECT_NE(notice->detail.find("2 sites stayed blocked."), std::string::npos);
    EXPECT_EQ(notice->lastKnown, "About 1h 30m was left when Mirelund last checked.");
    world.advance(5000);
    EXPECT_EQ(model.strandedNotice()->lastKnown, "About 1h 30m was left when Mirelund last checked.")
        << "nothing counts a stranded session down, so its last reading stands";
    EXPECT_EQ(model.status(), ComponentStatus::of(Kind::notInstalled));
    EXPECT_EQ(model.content().kind, PopoverContent::Kind::onboarding);
}

// The time left is 90061 seconds, which is 1 day, 1 hour, 1 minute and 1 second. Only the two
// largest units are worded and the rest is dropped.
TEST_F(PopoverModel, WordsTheLastKnownTimeInAtMostTwoUnits) {
    hold(running(90061 + 10, 10));
    world.onboardingReady = false;
    EXPECT_EQ(model.strandedNotice()->lastKnown, "About 1d 1h was left when Mirelund last checked.");
    // A second model over the same world, differing only in its locale. The sentence stays in
    // English and only the units change.
    const MenuBarContentViewModel german(world.values(), MenuBarContentViewModel::Surroundings{world.shared, "de_DE"});
    EXPECT_EQ(german.strandedNotice()->lastKnown, "About 1 T, 1 Std. was left when Mirelund last checked.")
        << "the units are the locale's";
}

// The chip starts with its own default for being open, and a toggle overrides that until a
// different chip takes its place.
TEST_F(PopoverModel, TheChipKeepsThePersonsToggleOnlyForTheSameChip) {
    world.relay = {PrivateRelayStatus::Kind::active};
    world.filterStep = FilterStep::of(FilterStep::Case::notSetUp);
    model.refresh();
    ASSERT_TRUE(model.coverageChip());
    EXPECT_TRUE(model.coverageChip()->isExpanded) << "it opens itself while the offer stands";
    model.perform(CoverageChipView::ViewAction(CoverageChipView::ExpandedChanged{false}));
    EXPECT_FALSE(model.coverageChip()->isExpanded);
    // No refresh follows, so the chip is derived from the current step each time it is asked for,
    // and the stored toggle no longer applies to it.
    world.filterStep = FilterStep::of(FilterStep::Case::allowExtension);
    EXPECT_TRUE(model.coverageChip()->isExpanded) << "another chip falls back to its own default";
    model.perform(CoverageChipView::ViewAction(CoverageChipView::ActionTapped{*model.chip()->action}));
    model.perform(CoverageChipView::ViewAction(CoverageChipView::DeclineTapped{}));
    EXPECT_EQ(world.takeCalls(), (Strings{"filter Try Again", "decline offer"}));
}

TEST_F(PopoverModel, TheUpdateBannerWaitsForTheSession) {
    // The false flag alone takes the button away and gives the waiting text: no session is held
    // yet when the banner is first checked.
    world.update = PopoverUpdates::Waiting{"Mirelund 2.1 is available", false};
    const auto banner = model.updateBanner();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->detail, "You can update when this session ends");
    EXPECT_EQ(banner->help, "You can update when this session ends");
    EXPECT_EQ(banner->button, std::nullopt);
    hold(running(3600, 10));
    model.perform(design::UpdateBanner::ViewAction::updateTapped);
    // The single call comes from the read inside hold. The tap on the banner adds nothing to it.
    EXPECT_EQ(world.takeCalls(), (Strings{"session"})) << "no check while a session runs";
    world.update->canShow = true;
    EXPECT_EQ(model.updateBanner()->button, "Update\u2026");
}

// The first block counts as ended once a read says that no session runs. With a schedule in place
// and the login item on there is nothing left to suggest, so the state goes straight from waiting
// to done.
TEST_F(PopoverModel, TheFirstBlockEndsWhenTheDaemonSaysNoSessionRuns) {
    platform::Shared(world.shared, hasSeenBlock).set(true);
    platform::Shared(world.shared, firstBlockEndPreference).set(std::string("waiting"));
    ScheduleSet set;
    Schedule schedule;
    schedule.id = Uuid::random();
    set.schedules = {schedule};
    world.scheduleSets = {set};
    world.loginItemOn = true;
    read();
    EXPECT_EQ(model.firstBlockEnd(), FirstBlockEnd::done) << "ended, and nothing left to suggest";

    PopoverWorld unknown;
    platform::Shared(unknown.shared, hasSeenBlock).set(true);
    platform::Shared(unknown.shared, firstBlockEndPreference).set(std::string("waiting"));
    // A timed-out read can't tell whether a session still runs, so the state has to stay at
    // waiting.
    unknown.sessions = {std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::timedOut})};
    unknown.model->refresh();
    platform::testing::TaskProbe<void> loop(unknown.main, unknown.model->observeActivation());
    unknown.clock.runReady();
    EXPECT_EQ(unknown.model->firstBlockEnd(), FirstBlockEnd::waiting) << "an unknown read never ends it";
    unknown.activations->finish();
    unknown.clock.runReady();
}

TEST_F(PopoverModel, AResignationDropsTheQuestionsButNotAnExtensionUnderWay) {
    // Queued before the read, so that the activation finds the session and the later tap has
    // something to extend.
    world.sessions.push_back(std::optional(running(3600, 10)));
    read();
    ASSERT_TRUE(model.daemonTakesAStart());
    platform::testing::TaskProbe<void> resigning(world.main, model.observeResignations());
    world.clock.runReady();
    (void)world.run(model.perform(ActiveSessionView::ViewAction(ActiveSessionView::AmountTapped{900})));
    // Confirms that a question is open before the resignation. Without it, the final check for
    // Choosing would pass even if the tap had done nothing.
    ASSERT_TRUE(std::holds_alternative<ActiveSessionModel::Confirming>(model.running().step()));
    world.resignations->yield({});
    // The yielded resignation is handled only once the clock runs, so the step can't be checked
    // before this.
    world.clock.runReady();
    EXPECT_EQ(model.running().step(), ActiveSessionModel::Step(ActiveSessionModel::Choosing{}));
    world.resignations->finish();
    world.clock.runReady();
    EXPECT_TRUE(resigning.ended());
}

// The result is the current time plus one second, cut down to the whole minute. At 59.2 that gives
// 60.2 and so 60, at 58.5 it gives 59.5 and so 0, and at 60.9 it gives 61.9, which is still 60.
TEST_F(PopoverModel, TheMinuteTurnsOneSecondEarly) {
    struct Row {
        double offset;
        double minute;
    };
    // kPopoverStart is a whole minute.
    const Row rows[] = {{59.2, 60}, {58.5, 0}, {60.9, 60}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        PopoverWorld fresh;
        fresh.advance(row.offset);
        EXPECT_EQ(fresh.model->minute(), testing::kPopoverStart + row.minute);
    }
}

} // namespace popover_model_tests
} // namespace
} // namespace mirelund::app
