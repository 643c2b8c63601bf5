/*
 * Drives a notification centre on a virtual clock against a recording server, so that weeks of
 * triggers run without waiting. A request without a trigger is shown at once; one with a trigger
 * stays pending until the wall clock reaches its time. Adding is asynchronous: the task is
 * started, the ready work is run, and only then is the outcome read. The wall clock is computed
 * from the virtual one, so advancing the clock moves timers and date together.
 */
#include "Platform/Notifications/NotificationCentre.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/RecordingNotificationServer.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::RecordingNotificationServer;
using testing::TaskProbe;
using Ids = std::vector<std::string>;

// Wednesday 2026-12-16 12:00:00 UTC.
constexpr double kStartUnix = 1'797'422'400;
constexpr double kDay = 86'400;

// A centre whose server records, whose bus and timers run on the virtual clock, and whose wall clock follows it
// from a Wednesday noon in UTC, plus any jump the test makes.
class Centre : public ::testing::Test {
protected:
    // The order of these members matters: each is built from the ones above it, and destruction
    // runs in reverse, so the centre goes before the server, the queues and the clock it uses.
    ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    std::unique_ptr<SerialQueue> bus = clock.makeQueue("bus");
    TaskQueue tasks{*main};
    std::shared_ptr<RecordingNotificationServer> server = std::make_shared<RecordingNotificationServer>();
    // Seconds added to the date alone. The timers run on the virtual clock and do not notice a
    // change here.
    double jumped = 0;
    NotificationCentre centre{{server, *bus, *main,
                               [this] {
                                   return Date::fromUnixSeconds(kStartUnix + jumped +
                                                                std::chrono::duration<double>(clock.now()).count());
                               },
                               [] { return *Calendar::inZone("UTC"); }}};

    // Runs one request to its end. The probe's value is empty until the task finishes, so a task
    // still waiting after the ready work fails the expectation and returns an error instead of
    // dereferencing an empty optional.
    std::expected<void, NotificationError> add(NotificationRequest request) {
        TaskProbe<std::expected<void, NotificationError>> adding(tasks, centre.add(std::move(request)));
        clock.runReady();
        EXPECT_TRUE(adding.value());
        return adding.value() ? *adding.value() : std::unexpected(NotificationError{"test", "not ended"});
    }
    [[nodiscard]] std::vector<std::string> shownSummaries() const {
        std::vector<std::string> summaries;
        for (const auto& notice : server->shown()) summaries.push_back(notice.summary);
        return summaries;
    }
};

TEST_F(Centre, ShowsANoticeAtOnceWithItsUrgencyAndShowsARepeatInItsPlace) {
    ASSERT_TRUE(add({"last", "Work starts in 1 min", "09:00 – 10:00", InterruptionLevel::timeSensitive, {}}));
    ASSERT_TRUE(add({"break", "Break", "The sites are open until 10:05.", InterruptionLevel::active, {}}));
    ASSERT_TRUE(add({"break", "Break", "again", InterruptionLevel::active, {}}));
    // The server records each showing, so a repeat adds a third entry here. Its 2 names the notice
    // it replaces, the second one shown; 0 means a new notice. Only the time-sensitive notice
    // carries the 60s.
    EXPECT_EQ(server->shown(),
              (std::vector<ServerNotice>{{"Work starts in 1 min", "09:00 – 10:00", NoticeUrgency::normal, 0, 60s},
                                         {"Break", "The sites are open until 10:05.", NoticeUrgency::normal, 0, {}},
                                         {"Break", "again", NoticeUrgency::normal, 2, {}}}));
    // The repeated identifier is listed once. The list is in alphabetical order, not in the order
    // shown.
    EXPECT_EQ(centre.deliveredIdentifiers(), (Ids{"break", "last"}));
    EXPECT_EQ(centre.pendingIdentifiers(), Ids{});

    // A notice the server did not take must come back as an error and must not be listed as
    // delivered.
    server->setReachable(false);
    const auto refused = add({"end", "Session over", "", InterruptionLevel::active, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().describe(), "show the notice: no server");
    EXPECT_EQ(centre.deliveredIdentifiers(), (Ids{"break", "last"}));
}

TEST_F(Centre, NoticesShownAtOnceOrByTheirTriggerLeaveInTheGivenWords) {
    // The extra last argument rewrites a notice's words. It is applied to summary and body alike,
    // even to an empty body, which leaves as "<>".
    NotificationCentre worded{
        {server, *bus, *main,
         [this] { return Date::fromUnixSeconds(kStartUnix + std::chrono::duration<double>(clock.now()).count()); },
         [] { return *Calendar::inZone("UTC"); }, [](std::string_view text) { return "<" + std::string(text) + ">"; }}};
    TaskProbe<std::expected<void, NotificationError>> now(
        tasks, worded.add({"now", "Restart", "your Mac", InterruptionLevel::timeSensitive, {}}));
    // Weekdays count from Sunday as 1, so 4 is Wednesday, and 13:00 is one hour after the starting
    // noon.
    TaskProbe<std::expected<void, NotificationError>> planned(
        tasks, worded.add({"later", "Soon", "", InterruptionLevel::active, CalendarTrigger{4, 13, 0, false}}));
    clock.runReady();
    ASSERT_TRUE(now.value() && *now.value());
    ASSERT_TRUE(planned.value() && *planned.value());
    clock.advance(1h);
    EXPECT_EQ(server->shown(), (std::vector<ServerNotice>{{"<Restart>", "<your Mac>", NoticeUrgency::normal, 0, 60s},
                                                          {"<Soon>", "<>", NoticeUrgency::normal, 0, {}}}));
    EXPECT_EQ(worded.deliveredIdentifiers(), (Ids{"later", "now"}));
}

TEST_F(Centre, AuthorizationIsWhetherAServerIsThere) {
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable);
        server->setReachable(reachable);
        TaskProbe<NotificationAuthorization> reading(tasks, centre.authorization());
        TaskProbe<std::expected<bool, NotificationError>> asking(tasks, centre.requestAuthorization());
        clock.runReady();
        ASSERT_TRUE(reading.value() && asking.value());
        EXPECT_EQ(*reading.value(),
                  reachable ? NotificationAuthorization::authorized : NotificationAuthorization::denied);
        // Without a server, asking ends in an error rather than in a value of false.
        EXPECT_EQ(asking.value()->has_value(), reachable);
    }
}

TEST_F(Centre, FiresWeeklyTriggersOnTheirLocalTimeUntilRemoved) {
    // Thursday 09:30 repeats; Wednesday 12:00 has just passed, so its first is a week on; Friday once.
    ASSERT_TRUE(add({"thu", "Thursday", "", InterruptionLevel::active, CalendarTrigger{5, 9, 30, true}}));
    ASSERT_TRUE(add({"wed", "Wednesday", "", InterruptionLevel::active, CalendarTrigger{4, 12, 0, true}}));
    ASSERT_TRUE(add({"fri", "Friday", "", InterruptionLevel::active, CalendarTrigger{6, 0, 0, false}}));
    // Pending identifiers keep the order in which they were added, not the order in which they
    // fall due: Friday comes before the next Wednesday.
    EXPECT_EQ(centre.pendingIdentifiers(), (Ids{"thu", "wed", "fri"}));
    EXPECT_EQ(server->shown(), std::vector<ServerNotice>{});

    // From Wednesday 12:00 to Thursday 09:30 is 21.5 hours; this stops one second short of it.
    clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(21.5 * 3600 - 1)));
    EXPECT_EQ(shownSummaries(), Ids{}) << "a second before Thursday 09:30";
    clock.advance(1s);
    EXPECT_EQ(shownSummaries(), (Ids{"Thursday"}));
    // This reaches Friday 09:30, past the one-time trigger at Friday 00:00.
    clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(kDay)));
    EXPECT_EQ(shownSummaries(), (Ids{"Thursday", "Friday"}));
    EXPECT_EQ(centre.pendingIdentifiers(), (Ids{"thu", "wed"})) << "a trigger that does not repeat is done";

    // Wednesday noon, then Thursday again a week after the first.
    clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(6 * kDay)));
    // The six days end exactly on Thursday 09:30, so the second Thursday notice is due at the very
    // end of the advance.
    EXPECT_EQ(shownSummaries(), (Ids{"Thursday", "Friday", "Wednesday", "Thursday"}));

    // An identifier that is not pending is passed over without disturbing the others.
    centre.removePending({"thu", "unknown"});
    EXPECT_EQ(centre.pendingIdentifiers(), (Ids{"wed"}));
    clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(7 * kDay)));
    EXPECT_EQ(shownSummaries(), (Ids{"Thursday", "Friday", "Wednesday", "Thursday", "Wednesday"}));
    // Removing a pending trigger leaves its earlier showings listed, so "thu" is still here.
    EXPECT_EQ(centre.deliveredIdentifiers(), (Ids{"fri", "thu", "wed"}));
}

TEST_F(Centre, AnOccurrenceMissedWhileTheClockJumpedIsSkippedNotShownLate) {
    ASSERT_TRUE(add({"soon", "Soon", "", InterruptionLevel::active, CalendarTrigger{4, 12, 30, true}}));
    jumped = 3600; // the machine slept, or the clock was set, across 12:30
    clock.advance(60s);
    // The date now reads 13:01 although only a minute has passed for the timers, so 12:30 is
    // already behind.
    EXPECT_EQ(shownSummaries(), Ids{});
    EXPECT_EQ(centre.pendingIdentifiers(), (Ids{"soon"})) << "planned for the next week";
    // Seven days on, the date is Wednesday 13:01 again, past the next 12:30. One notice is
    // expected in total; showing the missed one late would have made two.
    clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(7 * kDay)));
    EXPECT_EQ(shownSummaries(), (Ids{"Soon"}));
}

TEST_F(Centre, RefusesATriggerThatNamesNoTimeAndReplacesAPendingOneOfTheSameIdentifier) {
    // Each trigger breaks one range: the weekday must be 1 to 7, the hour 0 to 23 and the minute 0
    // to 59.
    for (const auto& trigger : {CalendarTrigger{0, 9, 0, true}, CalendarTrigger{8, 9, 0, true},
                                CalendarTrigger{1, 24, 0, true}, CalendarTrigger{1, 9, 60, true}}) {
        EXPECT_FALSE(add({"bad", "Bad", "", InterruptionLevel::active, trigger}));
    }
    ASSERT_TRUE(add({"same", "First", "", InterruptionLevel::active, CalendarTrigger{4, 13, 0, true}}));
    ASSERT_TRUE(add({"same", "Second", "", InterruptionLevel::active, CalendarTrigger{4, 14, 0, true}}));
    EXPECT_EQ(centre.pendingIdentifiers(), (Ids{"same"}));
    // This passes 13:00, where the replaced request would have been shown, and ends at 14:00,
    // where the second one is due.
    clock.advance(2h);
    EXPECT_EQ(shownSummaries(), (Ids{"Second"}));
}

} // namespace
} // namespace mirelund::platform
