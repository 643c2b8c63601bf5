/*
 * Pins the range of accepted session lengths, 60 to 86'400 inclusive, and the leeway that follows
 * from a tick interval.
 */
#include "MirelundCore/SessionLimits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelund {
namespace {

TEST(SessionLimits, BothBoundsBelongToTheRange) {
    EXPECT_TRUE(SessionLimits::contains(60));
    EXPECT_TRUE(SessionLimits::contains(86'400));
    EXPECT_FALSE(SessionLimits::contains(59.999));
    EXPECT_FALSE(SessionLimits::contains(86'400.001));
    EXPECT_FALSE(SessionLimits::contains(NAN));
}

TEST(TickCadence, LeewayIsAThirdOfTheIntervalAtMostFiveSeconds) {
    // 15 / 3 is exactly the cap of 5, so for 30 the cap wins over 10.
    EXPECT_EQ(TickCadence::leeway(15), 5);
    EXPECT_EQ(TickCadence::leeway(12), 4);
    EXPECT_EQ(TickCadence::leeway(6), 2);
    EXPECT_EQ(TickCadence::leeway(30), 5);
    EXPECT_EQ(TickCadence::leeway(NAN), 5);
    EXPECT_EQ(TickCadence::longestGap, TickCadence::interval + TickCadence::leeway(TickCadence::interval));
}

} // namespace
} // namespace mirelund
