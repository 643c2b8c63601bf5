#include "Platform/Testing/TestRegistry.h"
#include "Platform/Updates/Updater.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirelund::platform {
namespace {

using testing::TestRegistry;

// A build whose feed is a placeholder never checks by itself: its schedule looks at the feed once a check
// interval, not each minute, so an application at rest is not woken to log that nothing can be asked.
TEST(UpdaterSchedule, APlaceholderFeedIsLookedAtOnceAnIntervalAndNeverChecked) {
    TestRegistry registry;
    int feedAsks = 0;
    int cyclesEnded = 0;
    const auto updater = std::make_shared<Updater>(
        registry.main,
        UpdaterSettings{
            .wallClock = [] { return 5000.0; },
            .delegate = {.feedURL =
                             [&] {
                                 ++feedAsks;
                                 return std::string("https://updates.mirelund.example/appcast.xml");
                             },
                         .didFinishUpdateCycle = [&](const std::optional<UpdateError>&) { ++cyclesEnded; },
                         .willFinishUpdateSession = [] {}},
            .store = {.automaticallyChecks = [] { return std::optional(true); },
                      .lastCheck = [] { return std::optional<double>(); }},
            .log = Logger(registry.sink, "tests", "updater"),
        });
    updater->start();
    registry.clock.runReady();
    const auto interval = std::chrono::duration_cast<Duration>(std::chrono::hours(24));
    ASSERT_FALSE(registry.clock.pendingTimers().empty());
    EXPECT_EQ(registry.clock.pendingTimers().front().deadline, interval);

    registry.clock.advance(interval * 3);
    EXPECT_EQ(feedAsks, 4);
    EXPECT_EQ(cyclesEnded, 0);
}

} // namespace
} // namespace mirelund::platform
