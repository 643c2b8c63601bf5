/*
 * Checks how the surroundings of a session and the hosts file reader behave against real text and
 * files. The first test builds the surroundings over an in-memory preferences domain with a fixed
 * locale and calendar, asks them for notices, then follows preferences both ways through the same
 * shared values. The second test rewrites one temporary file for each case and reads it back
 * through a symlink.
 */
#include "AppFeature/Sessions/AppSessionSurroundings.h"
#include "AppFeature/Sessions/HostsRegionReading.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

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
    // Start and length in consumed seconds: this break covers 1500 to 1800, so 260 s are left at
    // 1540.
    session.breaks = {{1500, 300}};
    // 40 s into the break at 10:00:00.5: blocking resumes at 10:04:20.5, shown rounded down.
    const auto notice = surroundings.dueBreak(session, 1540, {}, *utc.date({2026, 1, 15}, 10, 0) + 0.5);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->body, "The sites are open until 10:04.");
    // The limit is inclusive: 120 still gives a notice and 121 gives none.
    EXPECT_TRUE(surroundings.endNotice(session, 120));
    EXPECT_FALSE(surroundings.endNotice(session, 121));

    EXPECT_TRUE(surroundings.notifiesOnBreaks());
    // Written through a separate handle after the surroundings were built, so the next check fails
    // if they captured the value instead of reading it on each call.
    platform::Shared(shared, notifiesOnBreaks).set(false);
    EXPECT_FALSE(surroundings.notifiesOnBreaks());
    surroundings.setHasSeenBlock(true);
    surroundings.setFirstBlockEnd("ended");
    EXPECT_EQ(platform::Shared(shared, hasSeenBlock).get(), true);
    EXPECT_EQ(platform::Shared(shared, firstBlockEndPreference).get(), "ended");
}

// The hosts file as the application reads it, through a link as the resolver does.
TEST(HostsRegionReading, TellsABlockFromAnOpenRegionNoRegionAndNoFile) {
    // A begin marker without its end marker counts as no region, even with a blocking line below
    // it. Between two markers, a comment alone leaves the region open.
    const struct {
        const char* bytes;
        HostsRegionState state;
    } cases[] = {
        {"127.0.0.1\tlocalhost\n", HostsRegionState::absent},
        {"# BEGIN MIRELUND\n0.0.0.0 example.com\n# END MIRELUND\n", HostsRegionState::blocking},
        {"# BEGIN MIRELUND\n# nothing blocked\n# END MIRELUND\n", HostsRegionState::open},
        {"# BEGIN MIRELUND\n0.0.0.0 example.com\n", HostsRegionState::absent},
    };
    platform::testing::TempRoot folder;
    const auto hosts = folder / "hosts";
    const auto link = folder / "hosts-link";
    // The link is made before its target exists, which symlinks allow; each pass then fills the
    // target.
    std::filesystem::create_symlink(hosts, link);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        platform::testing::writeFile(hosts, c.bytes);
        EXPECT_EQ(readHostsRegionState(link), c.state);
    }
    EXPECT_EQ(readHostsRegionState(folder / "missing"), HostsRegionState::unreadable);
    // A directory can be opened by path but holds no text to read, so it must give the same state
    // as a missing file.
    EXPECT_EQ(readHostsRegionState(folder.path()), HostsRegionState::unreadable);
}

} // namespace surroundings_tests
} // namespace
} // namespace mirelund::app
