/*
 * Rings the filter's and the session's doorbells under a temporary root and checks that each
 * reaches the check registered for its name.
 */
#include "DaemonService/Doorbell.h"

#include "MirelundCore/Identities.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

TEST(Doorbell, OnlyTheFilterRingIsLoggedAndEachReachesItsListeners) {
    platform::testing::TempRoot folder;
    const platform::Doorbells doorbells(*platform::SystemRoot::at(folder.path()));
    // Both checks are registered before the rings, so each has a ring to notice when it is asked
    // below.
    auto filterCheck = doorbells.registerCheck(FilterIdentity::rulesChangedNotification());
    auto sessionCheck = doorbells.registerCheck(DaemonIdentity::sessionChangedNotification);
    ASSERT_TRUE(filterCheck && sessionCheck);
    const auto sink = std::make_shared<platform::testing::CaptureLogSink>();

    FilterDoorbell::ring(doorbells, platform::Logger(sink, "com.example.mirelund.daemon", "filter-rules"));
    SessionDoorbell::ring(doorbells, platform::Logger(sink, "com.example.mirelund.daemon", "session-doorbell"));

    EXPECT_EQ(filterCheck->check(), true);
    EXPECT_EQ(sessionCheck->check(), true);
    // Both rings log to this one sink, so a single message proves that the session's ring logged
    // nothing.
    EXPECT_EQ(sink->messages(), std::vector<std::string>{"rang the filter's doorbell"});
}

} // namespace
} // namespace mirelund::daemon
