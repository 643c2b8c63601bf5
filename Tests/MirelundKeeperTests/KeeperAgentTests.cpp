/*
 * Drives the keeper through a harness on a virtual clock and checks when it opens the application,
 * to the second. A test sets the marker, preferences or processes, calls start(), which runs the
 * first check at 0, then moves time with runTo() and reads launchTimes(), the log or exitStatus.
 * Checks come once a second, so a quick exit at 10 with a wait of 2 gives an open at 12, and an
 * exit with no wait gives one at the next check. What the first check must see has to be set
 * before start().
 */
#include "MirelundKeeperTests/KeeperHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirelund::keeper::testing {
namespace {

using ::testing::ElementsAre;

TEST(KeeperAgent, WithoutMarkerEndsAtItsFirstCheckAndOpensNothing) {
    KeeperHarness keeper;
    keeper.marker = false;
    keeper.start();
    EXPECT_EQ(keeper.exitStatus, 0);
    EXPECT_EQ(keeper.log->messages(), (std::vector<std::string>{"keeper started", "no block with apps, exiting"}));
    EXPECT_TRUE(keeper.launcher().launches.empty());
    EXPECT_TRUE(keeper.clock.pendingTimers().empty());
}

TEST(KeeperAgent, ChecksEverySecondAndEndsOnceTheMarkerIsGoneLeavingTheApplicationRunning) {
    KeeperHarness keeper;
    const pid_t users = keeper.startApp();
    keeper.start();
    ASSERT_EQ(keeper.clock.pendingTimers().size(), 1u);
    EXPECT_EQ(keeper.clock.pendingTimers()[0].interval, platform::Duration(1s));
    keeper.runTo(5);
    EXPECT_FALSE(keeper.exitStatus);
    // The check at 5 has passed, so the one at 6 is the first to miss the marker.
    keeper.marker = false;
    keeper.runTo(6);
    EXPECT_EQ(keeper.exitStatus, 0);
    EXPECT_TRUE(keeper.processes.at(users).alive);
    EXPECT_TRUE(keeper.launcher().launches.empty());
    EXPECT_TRUE(keeper.clock.pendingTimers().empty());
}

TEST(KeeperAgent, OpensWithTheKeptArgumentOnlyAndWaitsTwoFourEightSecondsAfterQuickExits) {
    KeeperHarness keeper;
    keeper.start();
    // The application quits 10 s after each open, three times in a row.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(keeper.launcher().launches.size(), static_cast<std::size_t>(round + 1));
        const double openedAt = keeper.launcher().launches.back().at;
        keeper.runTo(openedAt + 10);
        keeper.quit(keeper.newest());
        keeper.runTo(openedAt + 10 + 9); // past the longest wait of these three
    }
    // Exits at 10, 22 and 36 plus waits of 2, 4 and 8 seconds.
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 12, 26, 44));
    for (const auto& launch : keeper.launcher().launches) {
        EXPECT_EQ(launch.executable, "/opt/Mirelund.app/Contents/MacOS/Mirelund");
        EXPECT_EQ(launch.arguments, std::vector<std::string>{"--kept"});
    }
    EXPECT_EQ(keeper.log->messages(platform::LogLevel::notice),
              (std::vector<std::string>{"keeper started", "opening Mirelund", "Mirelund quit", "opening Mirelund",
                                        "Mirelund quit", "opening Mirelund", "Mirelund quit", "opening Mirelund"}));
}

TEST(KeeperAgent, ARunOfAMinuteClearsTheBackOff) {
    KeeperHarness keeper;
    keeper.start();
    keeper.runTo(10);
    keeper.quit(keeper.newest()); // one quick exit: the next open waits 2 s
    keeper.runTo(12);
    keeper.runTo(12 + 60);
    keeper.quit(keeper.newest());
    // The second run lasts from 12 to 72, and the next check, at 73, opens again. Had the earlier
    // quick exit still counted, the wait would be 4 s and the open at 76.
    keeper.runTo(80);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 12, 73));
}

TEST(KeeperAgent, AnApplicationItDidNotOpenIsReopenedAtOnceEvenWhileStillListed) {
    KeeperHarness keeper;
    const pid_t users = keeper.startApp();
    keeper.start();
    keeper.runTo(5);
    EXPECT_TRUE(keeper.launcher().launches.empty());
    // Ended, but listed until the system catches up: the recorded exit keeps it from counting as running.
    keeper.quit(users, /*stillListed=*/true);
    // No wait applies, though the exit came within seconds: the keeper did not open this process,
    // so it is no quick exit.
    keeper.runTo(6);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(6));
}

TEST(KeeperAgent, AnApplicationItOpenedRunsWhileItLivesBeforeItAnswers) {
    KeeperHarness keeper;
    // The opened process is alive but not listed, so only its pid tells the keeper that it runs.
    keeper.openedAnswer = false;
    keeper.start();
    keeper.runTo(5);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0)) << "still starting: not opened again";
    keeper.answer(keeper.newest());
    keeper.quit(keeper.newest());
    keeper.runTo(8);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 7));
}

TEST(KeeperAgent, AnOpenInFlightBlocksAnotherForThirtySecondsAndAFailureCountsAsAQuickExit) {
    KeeperHarness keeper;
    // The launcher now keeps the completion until answer() is called, so the open stays
    // unfinished.
    keeper.launcher().answering = false;
    keeper.start();
    keeper.runTo(29);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0));
    keeper.runTo(30);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 30));
    // The launcher holds one completion at a time, so this answers the open made at 30, not the
    // one at 0.
    keeper.launcher().answer(
        std::unexpected(platform::LaunchError{"execve", "/opt/Mirelund.app/Contents/MacOS/Mirelund", ENOENT}));
    // Half a second lets the failure arrive before the check at 31.
    keeper.runTo(30.5);
    EXPECT_EQ(
        keeper.log->messages(platform::LogLevel::error),
        std::vector<std::string>{
            "opening Mirelund failed: execve /opt/Mirelund.app/Contents/MacOS/Mirelund: No such file or directory"});
    keeper.launcher().answering = true;
    keeper.runTo(40);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 30, 32));
}

TEST(KeeperAgent, AnApplicationThatEndsBeforeItCanBeWatchedHasQuit) {
    KeeperHarness keeper;
    keeper.launcher().answering = false;
    keeper.start();
    const pid_t gone = keeper.startApp();
    // Gone before its pid is reported, so watching it fails with ESRCH. That counts as an exit at
    // 0, and the next open waits 2 s.
    keeper.processes.at(gone) = {.listed = false, .alive = false};
    keeper.launcher().answer(gone);
    keeper.runTo(5);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 2));
}

struct Hold {
    const char* name;
    const char* key;
    // The value stored under the key, as JSON; "start" stands for the keeper's start by the wall clock.
    Json value;
    // Seconds on the virtual clock until the first open; 0 means nothing is held back.
    double firstOpen;
};

// Boolean true holds for 30 s, and a number holds for 120 s if it is neither before the keeper's
// start nor in the future. A mark one second before the start holds nothing, although the harness
// puts the boot 100 s earlier.
TEST(KeeperAgent, HoldsBackAfterAnUpdateRelaunchOrAPowerOffMarkOfTheRightType) {
    const double start = Date{FollowingTime::wallAtZero}.unixSeconds();
    const Hold holds[] = {
        {"update relaunch marked", "updateRelaunch", true, 30},
        {"update relaunch false", "updateRelaunch", false, 0},
        {"update relaunch as a number", "updateRelaunch", 1, 0},
        {"update relaunch as text", "updateRelaunch", "true", 0},
        {"power-off mark at the start", "keeperPoweringOff", start, 120},
        {"power-off mark before the start", "keeperPoweringOff", start - 1, 0},
        {"power-off mark in the future", "keeperPoweringOff", start + 3600, 0},
        {"power-off mark as text", "keeperPoweringOff", std::to_string(start), 0},
        {"power-off mark as a Boolean", "keeperPoweringOff", true, 0},
    };
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.name);
        KeeperHarness keeper;
        keeper.preferences[hold.key] = hold.value;
        keeper.start();
        keeper.runTo(200);
        ASSERT_FALSE(keeper.launchTimes().empty());
        EXPECT_EQ(keeper.launchTimes().front(), hold.firstOpen);
    }
}

TEST(KeeperAgent, TheUpdateHoldEndsOnceTheRelaunchedApplicationRuns) {
    KeeperHarness keeper;
    keeper.preferences["updateRelaunch"] = true;
    keeper.start();
    keeper.runTo(10);
    const pid_t relaunched = keeper.startApp(); // the update relaunched it, and it removes the mark later
    keeper.runTo(15);
    keeper.quit(relaunched);
    keeper.runTo(16);
    // Marked still, but seen afresh from 16 s: the hold counts from there.
    EXPECT_TRUE(keeper.launchTimes().empty());
    // 16 plus 30; the hold begun at 0 would have ended at 30.
    keeper.runTo(46);
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(46));
}

// The keeper's own waits run on the continuous clock: a wall clock set back an hour must not hold it off.
TEST(KeeperAgent, AWallClockSetBackHoldsNothingOff) {
    struct Case {
        const char* name;
        bool updateRelaunch;
        double firstOpenAfterSetBack;
    };
    const Case cases[] = {
        // Opened at 0, quit at 10: the back-off waits 2 s.
        {"back-off", false, 12},
        // An update relaunch seen at 0 holds until 30.
        {"update hold", true, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeeperHarness keeper;
        if (c.updateRelaunch) { keeper.preferences["updateRelaunch"] = true; }
        keeper.start();
        keeper.runTo(10);
        // In the other case nothing is open yet, and newest() needs a process.
        if (!c.updateRelaunch) keeper.quit(keeper.newest());
        keeper.time.wallShift = -3600;
        keeper.runTo(60);
        const auto times = keeper.launchTimes();
        ASSERT_FALSE(times.empty());
        // The last open counts, as the back-off case has already opened once at 0. A wait measured
        // on the wall clock would run about an hour longer, past 60.
        EXPECT_EQ(times.back(), c.firstOpenAfterSetBack);
    }
}

} // namespace
} // namespace mirelund::keeper::testing
