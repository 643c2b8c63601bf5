#include "AppFeature/Sessions/AppSessionSurroundings.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace surroundings_tests {


TEST(AppSessionSurroundings, WordsTheNoticesAndKeepsTheApplicationsPreferences) {
    platform::testing::ManualClock clock;
    const auto queue = clock.makeQueue("main");
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared(domain, *queue,
                                  platform::Logger(std::make_shared<platform::testing::CaptureLogSink>(), "t", "p"));
    const auto utc = *Calendar::inZone("UTC");
    const auto surroundings = appSessionSurroundings(
        shared, "de_DE", utc, [] { return true; }, [] { return HostsRegionState::open; },
        UserNotificationClient::test([](std::string_view) {}));

    SessionState session;
    session.domains = {"a.com"};
    session.totalDuration = 3600;
    session.breaks = {{1500, 300}};
    // 40 s into the break at 10:00:00.5: blocking resumes at 10:04:20.5, shown rounded down.
    const auto notice = surroundings.dueBreak(session, 1540, {}, *utc.date({2026, 1, 15}, 10, 0) + 0.5);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->body, "The sites are open until 10:04.");
    EXPECT_TRUE(surroundings.endNotice(session, 120));
    EXPECT_FALSE(surroundings.endNotice(session, 121));

    EXPECT_TRUE(surroundings.notifiesOnBreaks());
    platform::Shared(shared, notifiesOnBreaks).set(false);
    EXPECT_FALSE(surroundings.notifiesOnBreaks());
    surroundings.setHasSeenBlock(true);
    surroundings.setFirstBlockEnd("ended");
    EXPECT_EQ(platform::Shared(shared, hasSeenBlock).get(), true);
    EXPECT_EQ(platform::Shared(shared, firstBlockEndPreference).get(), "ended");
}

} // namespace surroundings_tests
} // namespace
} // namespace mirelund::app
