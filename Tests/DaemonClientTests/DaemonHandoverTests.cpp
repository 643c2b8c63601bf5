/*
 * Checks the judgement of how far a daemon update has come, the timing of the next look at it, and
 * the follow-up that schedules those looks. The first two are plain functions of given times; the
 * follow-up runs on a virtual clock and is told the result of each read through plan, which
 * decides whether another look is due. Dates are counted in seconds from one fixed moment, so the
 * expected values read as plain offsets.
 */
#include "DaemonClient/DaemonHandover.h"
#include "DaemonClient/HandoverFollowUp.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelund::app {
namespace {
namespace handover_tests {

using platform::testing::ManualClock;

// Stands for the moment the difference was first seen; second 0 of the virtual clock falls on it
// too.
constexpr Date kSeen{800'000'000};

// An empty build stands for a daemon that answers without saying which build it is.
[[nodiscard]] DaemonHealthState answered(std::optional<std::string> build, bool hasActiveSession = false) {
    DaemonHealth health;
    health.build = std::move(build);
    health.hasActiveSession = hasActiveSession;
    health.canManageBlock = true;
    return DaemonHealthState::ok(std::move(health));
}

struct Judged {
    const char* name;
    DaemonHealthState health;
    bool hasSession;
    // Empty means that the difference was never seen, which is not the same as seen 0 seconds ago.
    std::optional<double> secondsSinceSeen;
    DaemonHandover expected;
};

TEST(DaemonHandover, JudgesWhereAnUpdateStands) {
    const auto other = answered("6");
    // The grace ends exactly at 60 s: 59.9 still counts as finishing and 60 does not. The own
    // build wins over everything else, and another build with a session waits however long it
    // takes, here 500 s. A refusal ignores the session. An unreachable daemon never leads to a
    // restart, only to unknown once the grace is over or when nothing was seen.
    const Judged cases[] = {
        {"own build, even mid-handover and with a session", answered("7"), true, 90, DaemonHandover::inStep},
        {"no build, no session, never seen", answered(std::nullopt), false, std::nullopt, DaemonHandover::finishing},
        {"other build with a session", other, true, 500, DaemonHandover::waitingForSession},
        {"other build within the grace", other, false, 59.9, DaemonHandover::finishing},
        {"other build at the grace", other, false, 60, DaemonHandover::restartNeeded},
        {"refused with a session, within the grace", DaemonHealthState::refused(), true, 59.9,
         DaemonHandover::finishing},
        {"refused at the grace", DaemonHealthState::refused(), true, 60, DaemonHandover::restartNeeded},
        {"refused, never seen", DaemonHealthState::refused(), false, std::nullopt, DaemonHandover::finishing},
        {"unreachable within the grace", DaemonHealthState::unreachable("gone"), false, 59.9,
         DaemonHandover::finishing},
        {"unreachable at the grace", DaemonHealthState::unreachable("gone"), false, 60, DaemonHandover::unknown},
        {"unreachable, never seen", DaemonHealthState::unreachable("gone"), false, std::nullopt,
         DaemonHandover::unknown},
        {"nothing read", DaemonHealthState{}, false, 10, DaemonHandover::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Date> dueSince = c.secondsSinceSeen ? std::optional(kSeen) : std::nullopt;
        const Date now = kSeen + c.secondsSinceSeen.value_or(0);
        EXPECT_EQ(judgeHandover(c.health, "7", c.hasSession, dueSince, now), c.expected);
    }
}

TEST(DaemonHandover, LooksAtThirtyAndSixtySecondsAfterTheDifferenceWasSeen) {
    struct Look {
        double now;
        std::optional<double> next;
    };
    // The second number is the wait until the next mark, not the mark itself. At 45 s the 60 s
    // mark is 15 s away; at exactly 30 s the first mark counts as done, leaving 30 s to the
    // second. A clock 20 s behind the sighting waits 50 s to reach the first mark.
    const Look looks[] = {{0, 30}, {30, 30}, {45, 15}, {60, std::nullopt}, {-20, 50}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.now);
        EXPECT_EQ(nextHandoverLook(kSeen, kSeen + look.now), look.next);
    }
}

// A follow-up on the virtual clock whose looks are written down with the second they ran at.
class FollowUpWorld : public ::testing::Test {
protected:
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<HandoverFollowUp> followUp = std::make_shared<HandoverFollowUp>();
    std::vector<double> looked;

    [[nodiscard]] double seconds() const { return std::chrono::duration<double>(clock.now()).count(); }
    [[nodiscard]] Date now() const { return kSeen + seconds(); }

    void plan(bool failed, std::optional<Date> dueSince) {
        // The wait sleeps on the virtual clock's queue, so advance wakes it. Both lambdas capture
        // the fixture and not the follow-up, so they stay valid after the follow-up is released.
        followUp->plan(
            failed, dueSince, now(), [this](platform::Duration delay) { return main.sleep(delay); },
            [this]() -> boost::asio::awaitable<void> {
                looked.push_back(seconds());
                co_return;
            },
            main.executor());
    }
    void advance(double by) {
        clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(by)));
    }
};

TEST_F(FollowUpWorld, LooksOnceAfterAFailureUntilAReadSucceeds) {
    plan(true, std::nullopt);
    advance(10);
    // Replaces the look due at second 30 with one at 10 + 30 = 40, so a single look is recorded.
    plan(true, std::nullopt);
    advance(100);
    EXPECT_EQ(looked, (std::vector<double>{40}));
    plan(true, std::nullopt);
    advance(100);
    EXPECT_EQ(looked.size(), 1u) << "a second failure in a row looks no more";
    // A successful read allows a new look after the next failure. The clock stands at 10 + 100 +
    // 100 = 210, so that look runs at 240.
    plan(false, std::nullopt);
    plan(true, std::nullopt);
    advance(30);
    EXPECT_EQ(looked, (std::vector<double>{40, 240}));
}

TEST_F(FollowUpWorld, LooksAtBothMarksOfAHandoverAndNoMore) {
    plan(false, now());
    advance(30);
    // At second 30 the next mark is 60, so this plan waits another 30 s. The plan made at 60 finds
    // no mark left, and the remaining 120 s stay quiet.
    plan(false, kSeen);
    advance(30);
    plan(false, kSeen);
    advance(120);
    EXPECT_EQ(looked, (std::vector<double>{30, 60}));
}

TEST_F(FollowUpWorld, AnOwnerThatLearnsLateLooksOnceMore) {
    // At second 90 both marks have passed, yet the first plan still earns one look 30 s later, at
    // 120. Planning again with the same sighting adds none.
    advance(90);
    plan(false, kSeen);
    advance(30);
    plan(false, kSeen);
    advance(120);
    EXPECT_EQ(looked, (std::vector<double>{120}));
}

TEST_F(FollowUpWorld, APlanCancelsThePendingLookAndALookOutlivesItsFollowUp) {
    plan(true, std::nullopt);
    plan(false, std::nullopt);
    advance(60);
    EXPECT_TRUE(looked.empty()) << "the second plan cancelled the first look";
    plan(true, std::nullopt);
    // Releasing the follow-up does not cancel its pending look, unlike a new plan: the look
    // planned at second 60 still runs at 90.
    followUp.reset();
    advance(30);
    EXPECT_EQ(looked, (std::vector<double>{90})) << "the owner's look runs; it decides whether it still matters";
}

} // namespace handover_tests
} // namespace
} // namespace mirelund::app
