/*
 * Pins down when the daemon may exit: in favour of a replacement binary, or because it has been
 * idle. Two tables drive the two policies, turning a number of quiet seconds into a pair of clock
 * readings. The last tests cover the quiet time itself, which must follow the continuous clock and
 * must not go negative.
 */
#include "DaemonCore/FrozenClock.h"
#include "DaemonCore/HandoverPolicy.h"
#include "DaemonCore/IdleExitPolicy.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

using HandoverPolicy::Replacement;

// The daemon's last request came at continuous second 1,000.
RequestQuiet quietFor(double seconds) { return {.lastRequest = 1'000, .now = 1'000 + seconds}; }

struct RetireCase {
    const char* name;
    Replacement replacement;
    bool isStuck;
    double quiet;
    bool stillServable;
    bool retires;
};

// The wait ends at exactly 5 s: 4.999 stays, 5 retires. Being unservable waives the wait, so a
// request 3 s ago no longer holds the daemon back. Being stuck overrides both, and without a
// validated replacement even 600 s of quiet changes nothing.
constexpr RetireCase kRetireCases[] = {
    {"validated, quiet 5 s", Replacement::validated, false, 5, true, true},
    {"validated, request 3 s ago", Replacement::validated, false, 3, true, false},
    {"validated, 4.999 s", Replacement::validated, false, 4.999, true, false},
    {"validated, request 3 s ago, unservable", Replacement::validated, false, 3, false, true},
    {"validated but stuck", Replacement::validated, true, 600, true, false},
    {"validated, unservable but stuck", Replacement::validated, true, 0, false, false},
    {"same file", Replacement::sameFile, false, 600, false, false},
    {"missing", Replacement::missing, false, 600, false, false},
    {"unvalidated", Replacement::unvalidated, false, 600, false, false},
};

TEST(HandoverPolicy, RetiresOnlyForAValidatedReplacementWithNothingToInterrupt) {
    for (const auto& c : kRetireCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandoverPolicy::shouldRetire(c.replacement, c.isStuck, quietFor(c.quiet), c.stillServable),
                  c.retires);
    }
}

struct IdleCase {
    const char* name;
    bool hasSession;
    bool isStuck;
    double quiet;
    bool hasSchedules;
    bool exits;
};

// The limit of 60 s is inclusive and not rounded, so 59.9 stays. A session, a stuck block or a
// schedules file is enough by itself to keep the daemon running at ten times the limit.
constexpr IdleCase kIdleCases[] = {
    {"idle 60 s", false, false, 60, false, true},      {"idle 59 s", false, false, 59, false, false},
    {"idle 59.9 s", false, false, 59.9, false, false}, {"a session", true, false, 600, false, false},
    {"a stuck block", false, true, 600, false, false}, {"a schedules file", false, false, 600, true, false},
};

TEST(IdleExitPolicy, ExitsOnlyWithNothingToDoForAMinute) {
    for (const auto& c : kIdleCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdleExitPolicy::shouldExit(c.hasSession, c.isStuck, quietFor(c.quiet), c.hasSchedules), c.exits);
    }
}

TEST(ExitPolicies, MeasureQuietOnTheContinuousClockWhenTheWallClockIsSetBack) {
    // The last request came; 61 s later the wall clock has been set back an hour.
    const FrozenClock atRequest(Date{800'000'000}, Date{799'000'000}, 500, "boot");
    // The wall clock now reads 799,996,461, which is 3,539 s before the request, while the
    // continuous reading went from 500 to 561. Quiet time taken from the wall clock would be
    // negative and neither policy would let the daemon go.
    const FrozenClock later(Date{800'000'000 + 61 - 3'600}, Date{799'000'000}, 561, "boot");
    const RequestQuiet quiet{.lastRequest = atRequest.continuous(), .now = later.continuous()};

    EXPECT_DOUBLE_EQ(quiet.seconds(), 61);
    EXPECT_TRUE(IdleExitPolicy::shouldExit(false, false, quiet, false));
    EXPECT_TRUE(HandoverPolicy::shouldRetire(Replacement::validated, false, quiet, true));
}

TEST(ExitPolicies, ARequestStampedAfterTheReadingCountsAsJustArrived) {
    const RequestQuiet quiet{.lastRequest = 1'000.5, .now = 1'000};
    // The plain difference is -0.5; it is raised to 0, which is still short of the 5 s wait.
    EXPECT_EQ(quiet.seconds(), 0);
    EXPECT_FALSE(HandoverPolicy::nothingToInterrupt(quiet, true));
}

} // namespace
} // namespace mirelund::daemon
