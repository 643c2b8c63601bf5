/*
 * Tests the notice that announces a scheduled session a minute before it starts. The first test
 * checks the wording, the due window and the choice of the next start as plain functions. The
 * others run LastCallService as a task in a fake world whose clock begins at Monday 08:00 and
 * moves when told to, with a schedule that starts at 09:00. They look at the notices posted after
 * saves, activations, sleeps and clock changes. What the service should find at its start has to
 * be in the world before its task is started.
 */
#include "AppFeatureTests/Schedules/ScheduleWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app::last_call_tests {
namespace {

using namespace testing;

const auto kCallSocial = makeList("Social", {"a.com"}, {}, 1);
// The identifier deepWork() gets for tag 1. Notice ids are built from it and the start in Unix
// seconds.
const std::string kCallFirstID = "0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B01";

// Minute 540 is 09:00, weekday 2 is Monday and 7'200 seconds are two hours, which gives the 09:00
// to 11:00 in the notice. The tag decides the id, so two tags give schedules that start together
// but are told apart.
[[nodiscard]] Schedule deepWork(unsigned char tag = 1, int startMinute = 540) {
    return makeSchedule(tag, "Deep work", {kCallSocial}, {2}, startMinute, 7'200);
}

// 1797238800 is this Monday's 09:00 in Unix seconds, so a notice id is tied to one start of one
// schedule.
TEST(LastCall, WordsTheNoticeForTheNextStart) {
    const auto planned = LastCall::Planned{deepWork(), monday(9, 0)};
    EXPECT_EQ(planned.postAt(), monday(8, 59));
    EXPECT_EQ(LastCall::notification(planned, monday(8, 59)),
              (LastCallNotification{"lastcall." + kCallFirstID + ".1797238800",
                                    "\u201C"
                                    "Deep work\u201D starts in 1 minute",
                                    "09:00\u201311:00 \u00B7 can't be stopped once it starts"}));
    // Twenty seconds are left here, so the title no longer says a minute; with the full 60 seconds
    // above it does.
    EXPECT_EQ(LastCall::notification(planned, monday(8, 59, 40)).title, "\u201C"
                                                                        "Deep work\u201D starts in less than a minute");
    auto withBreaks = planned;
    withBreaks.schedule.breaks = BreakPattern::shortBreaks;
    EXPECT_EQ(LastCall::notification(withBreaks, monday(8, 59)).body,
              "09:00\u201311:00 \u00B7 with breaks \u00B7 can't be stopped once it starts");

    // ahead is the number of seconds from now to the start. The notice is due above 0 and up to 90
    // inclusive: at 90 it is, at 90.5 it is not, and -1 puts now at 09:00:01, after the start.
    const struct Due {
        double ahead;
        bool due;
    } dues[] = {{0, false}, {0.5, true}, {90, true}, {90.5, false}, {-1, false}};
    for (const auto& d : dues) {
        SCOPED_TRACE(d.ahead);
        EXPECT_EQ(LastCall::isDue(monday(9, 0), monday(9, 0) - d.ahead), d.due);
    }

    // Two schedules at the same minute: the one that resolves first; nothing strictly after the last start.
    const auto second = deepWork(2);
    // Tag 2 stands first in the list, so the position there does not decide.
    const auto next = LastCall::next(std::vector{second, deepWork(1)}, monday(8, 0), kUTC);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->schedule.id, deepWork(1).id);
    // At 09:00 the start at 09:00 no longer counts, so the answer lies 604'800 seconds later.
    EXPECT_EQ(LastCall::next(std::vector{deepWork()}, monday(9, 0), kUTC)->occurrence, monday(9, 0) + 7 * 86'400);
}

// A table case's own world with the deep-work schedule and the service running over it until the case ends.
struct LastCallCase {
    // before gets the world with the schedule in place and ahead of the service's creation, so
    // what it changes is there when run() begins.
    explicit LastCallCase(const std::function<void(ScheduleWorld&)>& before = {}) {
        world.daemon.set.schedules = {deepWork()};
        if (before) before(world);
        service = std::make_shared<LastCallService>(world.lastCallDependencies());
        task = world.start(service->run());
    }
    // A cancelled task still has to be run by the clock to reach its end. Doing that here ends it
    // while the world and the service exist.
    ~LastCallCase() {
        task->cancel();
        world.clock.runReady();
    }
    [[nodiscard]] std::vector<std::string> postedTitles() const {
        std::vector<std::string> titles;
        for (const auto& notice : world.notices.posted) titles.push_back(notice.title);
        return titles;
    }

    // Declared first and so destroyed last, after the service and the task that use it.
    ScheduleWorld world;
    std::shared_ptr<LastCallService> service;
    std::unique_ptr<platform::testing::TaskProbe<void>> task;
};

class LastCallServiceTest : public ::testing::Test {
protected:
    LastCallServiceTest() { world.daemon.set.schedules = {deepWork()}; }

    // Kept out of the constructor so that a test can change the world first.
    void startService() {
        service = std::make_shared<LastCallService>(world.lastCallDependencies());
        running = world.start(service->run());
    }
    void advance(double seconds) {
        world.clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
    }

    ScheduleWorld world;
    std::shared_ptr<LastCallService> service;
    std::unique_ptr<platform::testing::TaskProbe<void>> running;
};

TEST_F(LastCallServiceTest, PostsOnceAMinuteBeforeTheStart) {
    startService();
    // Brings the clock to 08:58:59, one second short of the notice.
    advance(3'539);
    EXPECT_TRUE(world.notices.posted.empty());
    advance(1);
    ASSERT_EQ(world.notices.posted.size(), 1u);
    EXPECT_EQ(world.notices.posted[0].id, "lastcall." + kCallFirstID + ".1797238800");
    EXPECT_EQ(world.notices.posted[0].title, "\u201C"
                                             "Deep work\u201D starts in 1 minute");

    // An activation in the last 90 s plans again but announces nothing twice.
    advance(30);
    world.center.post(platform::Notifications::applicationDidBecomeActive);
    world.clock.runReady();
    // Runs on past the start to 09:09:30. The same start must not be announced again, and the task
    // has to stay alive for the following week.
    advance(600);
    EXPECT_EQ(world.notices.posted.size(), 1u);
    EXPECT_FALSE(running->ended());

    running->cancel();
    world.clock.runReady();
    EXPECT_TRUE(running->endedByCancellation());
    EXPECT_TRUE(world.clock.pendingTimers().empty()) << "the plan ended with the service's task";
}

TEST_F(LastCallServiceTest, AScheduleSavedInsideTheLastMinuteIsAnnouncedAtOnce) {
    world.daemon.set.schedules.clear();
    startService();
    advance(3'560); // 08:59:20
    world.daemon.set.schedules = {deepWork()};
    world.center.post(schedulesChanged);
    // No time passes here: running what is ready has to bring out the notice, with 40 seconds left
    // to the start.
    world.clock.runReady();
    ASSERT_EQ(world.notices.posted.size(), 1u);
    EXPECT_EQ(world.notices.posted[0].title, "\u201C"
                                             "Deep work\u201D starts in less than a minute");
}

TEST_F(LastCallServiceTest, SaysNothingWhenTheStartNeedsNoWarning) {
    const struct Case {
        const char* name;
        std::function<void(ScheduleWorld&)> before;
        std::function<void(ScheduleWorld&)> whilePlanned;
        // The fewest reads of the schedules to expect. Two stands for one while planning and
        // another when the notice comes due, which is how a schedule paused without a notification
        // is caught. Zero is checked exactly: the daemon is not asked at all when the component is
        // not enabled.
        int schedulesReads;
    } cases[] = {
        {"the component is not enabled", [](auto& w) { w.componentEnabled = false; }, [](auto&) {}, 0},
        {"a session runs past the start",
         [](auto& w) {
             SessionState session;
             session.totalDuration = 9'000;
             session.consumed = 3'540; // as the daemon reports it at 08:59: it ends at 09:30
             w.session = session;
         },
         [](auto&) {}, 2},
        {"warnings switched off after planning", [](auto&) {},
         [](auto& w) { platform::Shared<bool>(w.sharedValues, notifiesBeforeSchedules).set(false); }, 2},
        {"the schedule was paused without a notice", [](auto&) {},
         [](auto& w) { w.daemon.set.schedules[0].isEnabled = false; }, 2},
        {"the machine slept across the start", [](auto&) {}, [](auto& w) { w.clock.suspend(240s); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh case for each row, since posted notices and read counts would otherwise add up.
        LastCallCase running(c.before);
        auto& caseWorld = running.world;
        caseWorld.clock.advance(std::chrono::seconds(3'480)); // 08:58
        c.whilePlanned(caseWorld);
        // From 08:58 this minute reaches 08:59, the moment of the notice. In the row with the
        // sleep the clock already stands at 09:02 before it, past the start.
        caseWorld.clock.advance(std::chrono::seconds(60));
        EXPECT_TRUE(caseWorld.notices.posted.empty());
        if (c.schedulesReads == 0) {
            EXPECT_EQ(caseWorld.daemon.reads, 0);
        } else {
            EXPECT_GE(caseWorld.daemon.reads, c.schedulesReads);
        }
    }
}

TEST_F(LastCallServiceTest, ASessionEndingBeforeTheStartDoesNotHoldTheNoticeBack) {
    SessionState session;
    session.totalDuration = 3'570;
    session.consumed = 3'540; // as the daemon reports it at 08:59: it ends at 08:59:30
    world.session = session;
    startService();
    advance(3'540);
    EXPECT_EQ(world.notices.posted.size(), 1u);
    // Planning and posting together cost one look at the session.
    EXPECT_EQ(world.sessionReads, 1);
}

// From 08:10 the machine sleeps; the notice is due at 08:59 on the wall clock, however long the sleep.
TEST_F(LastCallServiceTest, ASleepBeforeTheNoticeNeitherLosesNorDelaysIt) {
    const struct {
        const char* name;
        platform::Duration asleep;
        std::vector<std::string> titles;
    } cases[] = {
        {"asleep 08:10-08:50: posted at 08:59",
         40min,
         {"\u201C"
          "Deep work\u201D starts in 1 minute"}},
        {"asleep 08:10-08:59:30: posted at the wake",
         49min + 30s,
         {"\u201C"
          "Deep work\u201D starts in less than a minute"}},
        {"asleep 08:10-09:05: the start has passed", 55min, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LastCallCase running;
        auto& caseWorld = running.world;
        caseWorld.clock.advance(10min);
        caseWorld.clock.suspend(c.asleep);
        // Awake at 08:50, the clock has nine minutes to go: it moves 539 seconds, finds nothing
        // posted, then moves the last one. The other rows wake after 08:59 and skip this, so a
        // notice there has to come from the wake itself.
        if (const double toNotice = monday(8, 59) - caseWorld.now(); toNotice > 0) {
            caseWorld.clock.advance(
                std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(toNotice)) - 1s);
            EXPECT_TRUE(caseWorld.notices.posted.empty()) << "nothing before 08:59";
            caseWorld.clock.advance(1s);
        }
        EXPECT_EQ(running.postedTitles(), c.titles);
    }
}

// At 08:10 the wall clock is set; the wait for 08:59 measures the clock again and waits for what is left.
TEST_F(LastCallServiceTest, AClockSetPlansTheWaitAgain) {
    const struct {
        const char* name;
        Date setTo;
        // At 08:10 the first wait has 49 minutes left. With the clock set back to 07:10, 49
        // minutes reach just 07:59 and must post nothing, while 109 minutes reach 08:59.
        platform::Duration thenAdvance; // of virtual time
        std::vector<std::string> titles;
    } cases[] = {
        {"set into the last minute: posted at once",
         monday(8, 59, 30),
         0s,
         {"\u201C"
          "Deep work\u201D starts in less than a minute"}},
        {"set back an hour: not yet at the old moment", monday(7, 10), 49min, {}},
        {"set back an hour: posted at 08:59 on the new clock",
         monday(7, 10),
         109min,
         {"\u201C"
          "Deep work\u201D starts in 1 minute"}},
        {"set past the start", monday(9, 30), 10min, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LastCallCase running;
        auto& caseWorld = running.world;
        caseWorld.clock.advance(10min);
        // kWorldWallStart stands for Monday 08:00, so the offset is the new time less that: 3'570
        // seconds for 08:59:30 and -3'000 for 07:10.
        caseWorld.clock.setWallClock(kWorldWallStart + std::chrono::duration_cast<platform::Duration>(
                                                           std::chrono::duration<double>(c.setTo - monday(8, 0))));
        caseWorld.clock.advance(c.thenAdvance);
        EXPECT_EQ(running.postedTitles(), c.titles);
    }
}

TEST_F(LastCallServiceTest, AfterAStartItPlansTheNextOne) {
    startService();
    advance(3'540);
    ASSERT_EQ(world.notices.posted.size(), 1u);
    // A week from one notice is exactly the moment of the next. The second id carries the later
    // start, 1797843600, which keeps the two notices apart.
    advance(7 * 86'400);
    ASSERT_EQ(world.notices.posted.size(), 2u);
    EXPECT_EQ(world.notices.posted[1].id, "lastcall." + kCallFirstID + "." + std::to_string(1797238800 + 7 * 86'400));
}

} // namespace
} // namespace mirelund::app::last_call_tests
