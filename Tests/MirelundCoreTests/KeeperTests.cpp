/*
 * Checks the decision that Keeper::step makes from a set of Facts: exit, watch, wait or open. The
 * facts carry their own time, so each test places marks and exits at chosen distances from now and
 * probes both sides of a limit. The back-off is part of the facts but keeps its own record, fed by
 * opened, running and ended; it is tested inside step first and then alone.
 */
#include "MirelundCore/Keeper.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

using Keeper::Backoff;
using Keeper::Facts;
using Keeper::Step;

constexpr Date kStart{700'000'000}; // the keeper's start

// A back-off after `count` quick exits in a row, the last at `lastExit`.
Backoff afterQuickExits(int count, Date lastExit) {
    Backoff backoff;
    for (int i = count; i > 0; --i) {
        backoff.opened(lastExit - 10.0 * i);
        backoff.ended(lastExit - 10.0 * (i - 1));
    }
    return backoff;
}

// The marker present, the application not running, no marks, an initial back-off: the keeper opens.
Facts opening(Date now) { return Facts{.markerExists = true, .keeperStartedAt = kStart, .now = now}; }

TEST(Keeper, MarkerAndRunningApplicationComeFirst) {
    const Date now = kStart + 1000;
    // Sets all the reasons to hold off at once, so the result shows which fact wins. Taking the
    // marker away turns watch into exit while the application still runs, so the marker outranks
    // the running application.
    Facts everythingHolds{.markerExists = true,
                          .mirelundRunning = true,
                          .updatingSince = now - 1,
                          .poweringOffSince = now - 1,
                          .keeperStartedAt = kStart,
                          .backoff = afterQuickExits(5, now - 1),
                          .now = now};
    EXPECT_EQ(Keeper::step(everythingHolds), Step::watch);
    everythingHolds.markerExists = false;
    EXPECT_EQ(Keeper::step(everythingHolds), Step::exit);
    everythingHolds.mirelundRunning = false;
    EXPECT_EQ(Keeper::step(everythingHolds), Step::exit);
    EXPECT_EQ(Keeper::step(opening(now)), Step::open);
}

TEST(Keeper, PowerOffMarkHoldsForTwoMinutesOfThisKeepersLife) {
    // Times in seconds after the keeper's start.
    struct Case {
        const char* name;
        double mark;
        double now;
        Step expected;
    };
    // A mark counts when it is no older than the keeper's start, no later than now, and less than
    // 120 seconds old. The third case is just 2 seconds old and still does not count, because it
    // was set before this keeper started.
    const Case cases[] = {
        {"at the start, 119 s old", 0, 119, Step::wait},
        {"at the start, 120 s old", 0, 120, Step::open},
        {"before the start", -1, 1, Step::open},
        {"dated now", 500, 500, Step::wait},
        // The mark lives where the user can write: a date ahead of now must not hold the keeper off for ever.
        {"dated after now", 501, 500, Step::open},
        {"far in the future", 1e12, 500, Step::open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = opening(kStart + c.now);
        facts.poweringOffSince = kStart + c.mark;
        EXPECT_EQ(Keeper::step(facts), c.expected);
    }
}

TEST(Keeper, UpdateMarkHoldsForThirtySeconds) {
    const Date now = kStart + 1000;
    auto facts = opening(now);
    // The limit itself is outside the hold: at exactly 30 seconds the keeper opens.
    facts.updatingSince = now - 29.9;
    EXPECT_EQ(Keeper::step(facts), Step::wait);
    facts.updatingSince = now - 30;
    EXPECT_EQ(Keeper::step(facts), Step::open);
}

TEST(Keeper, BackoffHoldsUntilItsDelayHasPassedSinceTheLastExit) {
    const Date now = kStart + 1000;
    struct Case {
        const char* name;
        int quickExits;
        double sinceExit;
        Step expected;
    };
    // Three quick exits give a delay of 2^3 = 8 seconds, and opening is allowed from the eighth
    // second on.
    const Case cases[] = {
        {"3 quick exits, 7.9 s ago", 3, 7.9, Step::wait},
        {"3 quick exits, 8 s ago", 3, 8, Step::open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = opening(now);
        facts.backoff = afterQuickExits(c.quickExits, now - c.sinceExit);
        EXPECT_EQ(Keeper::step(facts), c.expected);
    }

    // This run lasted 99.9 seconds, over a minute, so it is not a quick exit and the keeper opens
    // again 0.1 seconds later.
    auto cleanExit = opening(now);
    cleanExit.backoff.opened(now - 100);
    cleanExit.backoff.ended(now - 0.1);
    EXPECT_EQ(Keeper::step(cleanExit), Step::open);
}

TEST(KeeperBackoff, CountsQuickExitsFromTheLastOpen) {
    Backoff initial;
    initial.ended(kStart);
    EXPECT_EQ(initial, Backoff{}) << "an exit before any open leaves no trace";
    initial.running(kStart + 1000);
    EXPECT_EQ(initial, Backoff{});

    // The open at 10 and the exit at 69 are 59 seconds apart, which raises the count from 2 to 3.
    // The later exit at 70 makes the same run a full 60 seconds, which clears the count.
    Backoff backoff = afterQuickExits(2, kStart);
    backoff.opened(kStart + 10);
    backoff.ended(kStart + 69);
    EXPECT_EQ(backoff.quickExits(), 3);
    EXPECT_EQ(backoff.lastExit(), kStart + 69);
    EXPECT_EQ(backoff.lastOpen(), kStart + 10);

    backoff.ended(kStart + 70); // a second exit is still measured from the same open
    EXPECT_EQ(backoff.quickExits(), 0);
    EXPECT_EQ(backoff.lastExit(), kStart + 70);
    EXPECT_EQ(backoff.lastOpen(), kStart + 10);
}

TEST(KeeperBackoff, ARunOfAMinuteResetsTheCount) {
    Backoff backoff = afterQuickExits(3, kStart);
    backoff.opened(kStart + 10);
    // Reports that the application is still up, with no exit involved. After 59 seconds the count
    // stays at 3; the full minute brings it to 0 and the delay with it.
    backoff.running(kStart + 69);
    EXPECT_EQ(backoff.quickExits(), 3);
    backoff.running(kStart + 70);
    EXPECT_EQ(backoff.quickExits(), 0);
    EXPECT_EQ(backoff.delay(), 0);
}

TEST(KeeperBackoff, DelayDoublesUpToFiveMinutes) {
    struct Case {
        int quickExits;
        double delay;
    };
    // The delay is 2 to the power of the count, in seconds, capped at 300: 8 exits give 256, while
    // 9 would give 512 and are cut. The count itself goes on rising past the cap, as the case with
    // 40 shows.
    for (const auto& c : {Case{0, 0}, Case{1, 2}, Case{2, 4}, Case{8, 256}, Case{9, 300}, Case{40, 300}}) {
        SCOPED_TRACE(c.quickExits);
        const auto backoff = afterQuickExits(c.quickExits, kStart);
        EXPECT_EQ(backoff.quickExits(), c.quickExits);
        EXPECT_EQ(backoff.delay(), c.delay);
        // With no delay there is no moment that is too early, so the check just before the limit
        // is skipped for a count of 0.
        EXPECT_FALSE(c.delay > 0 && backoff.allowsOpening(kStart + c.delay - 0.1));
        EXPECT_TRUE(backoff.allowsOpening(kStart + c.delay));
    }
}

} // namespace
} // namespace mirelund
