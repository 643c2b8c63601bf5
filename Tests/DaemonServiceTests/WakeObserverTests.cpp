/*
 * Drives a wake observer with hand-made power notices and checks its two outputs, the callback and
 * the log. The fixture counts the callbacks and captures the messages. Each test calls start
 * before it delivers a wake.
 */
#include "DaemonService/WakeObserver.h"

#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualPowerNotices.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

using namespace std::chrono_literals;

struct WakeFixture : ::testing::Test {
    platform::testing::ManualPowerNotices notices;
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    int wakes = 0;
    // Declared last because it is built from the members above and its callback writes to wakes.
    // Members are destroyed in reverse order, so the observer goes first.
    WakeObserver observer{notices, platform::Logger(sink, "com.example.mirelund.daemon", "power"), [this] { ++wakes; }};
};

TEST_F(WakeFixture, EachWakeLogsAndTicks) {
    observer.start();
    notices.wake(90s);
    notices.wake(5s);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{"woke: ticking now", "woke: ticking now"}));
}

TEST_F(WakeFixture, AFailedStartIsLoggedOnceAndNothingTicks) {
    // Armed before start, which is the call that has to meet the failure.
    notices.failStart({"timerfd_create", EMFILE});
    observer.start();
    notices.wake(90s);
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(sink->messages(platform::LogLevel::error),
              std::vector<std::string>{"could not register for power notifications"});
}

} // namespace
} // namespace mirelund::daemon
