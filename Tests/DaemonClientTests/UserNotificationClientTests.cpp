#include "DaemonClient/UserNotificationClient.h"
#include "Fixtures/PrivateSessionBus.h"
#include "MirelundCore/Uuid.h"
#include "Platform/AppHost/LiveAppHost.h"
#include "Platform/Notifications/SessionBusNotificationServer.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/RecordingNotificationServer.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TestRegistry.h"

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <future>

namespace mirelund::app {
namespace {

using platform::NoticeUrgency;
using platform::ServerNotice;
using platform::testing::ManualClock;
using platform::testing::RecordingNotificationServer;
using platform::testing::TaskProbe;
using Ids = std::vector<std::string>;

// Wednesday 2026-12-16 12:00:00 UTC.
constexpr double kStartUnix = 1'797'422'400;
const std::string kSchedule = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The members are built in the order written and later ones use earlier ones: the queues come from
// the clock, the centre takes the server and both queues, and the client takes the centre and the
// host. Moving a declaration above something it uses would hand over an object that does not exist
// yet.
class Notifications : public ::testing::Test {
protected:
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    std::unique_ptr<platform::SerialQueue> bus = clock.makeQueue("bus");
    platform::TaskQueue tasks{*main};
    std::shared_ptr<RecordingNotificationServer> server = std::make_shared<RecordingNotificationServer>();
    // The centre's idea of now is the fixed start plus the time the manual clock has run, so
    // advancing the clock also moves the calendar. The UTC calendar keeps weekday and hour
    // independent of the machine's time zone.
    std::shared_ptr<platform::NotificationCentre> centre =
        std::make_shared<platform::NotificationCentre>(platform::NotificationCentre::Settings{
            server, *bus, *main,
            [this] { return Date::fromUnixSeconds(kStartUnix + std::chrono::duration<double>(clock.now()).count()); },
            [] { return *Calendar::inZone("UTC"); }});
    std::shared_ptr<platform::LiveAppHost> host = std::make_shared<platform::LiveAppHost>([] {});
    int settingsOpened = 0;
    UserNotificationClient client = UserNotificationClient::live(centre, host, *main, [this] { ++settingsOpened; });

    // Runs a task to its end without moving time. A task that waits for a later moment, or for an
    // event nobody has raised, is still suspended after the ready work, and the throw then fails
    // the test instead of reading an empty value.
    template <typename T>
    T run(boost::asio::awaitable<T> task) {
        TaskProbe<T> probe(tasks, std::move(task));
        clock.runReady();
        if (!probe.value()) throw std::logic_error("the task did not end");
        return *probe.value();
    }
    // There is no value to return here, so an unfinished task is recorded as a failure and the
    // test goes on.
    void run(boost::asio::awaitable<void> task) {
        TaskProbe<void> probe(tasks, std::move(task));
        clock.runReady();
        EXPECT_TRUE(probe.ended());
    }
    // Adds straight to the centre, past the client, so a test can put in identifiers that the
    // client itself would not plan. The assertion on failure leaves this helper, not the calling
    // test.
    void plan(const std::string& identifier) {
        const auto added = run(centre->add({identifier, identifier, "", platform::InterruptionLevel::active,
                                            platform::CalendarTrigger{2, 9, 0, true}}));
        ASSERT_TRUE(added);
    }
};

TEST_F(Notifications, ReplacingThePlanRemovesEveryWeeklyWarningAndNothingElse) {
    // Near misses of the form UUID, hyphen, weekday digit: 0 and 8 lie just outside 1 to 7, then
    // come a letter, nothing at all, a digit with a tail, a prefix that is no UUID and two other
    // shapes. Each has to survive a new plan.
    const Ids kept = {kSchedule + "-0",
                      kSchedule + "-8",
                      kSchedule + "-x",
                      kSchedule + "-",
                      kSchedule + "-3a",
                      "not-a-uuid-3",
                      "lastcall." + kSchedule + ".1797422400",
                      "other"};
    // Both ends of the range, a schedule the new plan knows nothing about and a lower-case UUID:
    // all count as weekly warnings, so all four are removed although two of the identifiers come
    // back with the plan.
    const Ids weekly = {kSchedule + "-1", kSchedule + "-7", Uuid::random().text() + "-4",
                        "e621e1f8-c36c-495a-93fc-0c247a3e6e5f-2"};
    for (const auto& identifier : kept) plan(identifier);
    for (const auto& identifier : weekly) plan(identifier);
    for (const auto& identifier : kept) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(isWeeklyWarningIdentifier(identifier));
    }

    // The suffix names the day of the session, not of the warning. A session at 00:00 on day 1 is
    // warned of five minutes earlier, which is 23:55 on day 7, so the second entry ends in -1 but
    // carries a 7.
    run(client.replacePending({{kSchedule + "-7", 7, 8, 55, "Deep work", "Scheduled 09:00 – 10:00"},
                               {kSchedule + "-1", 7, 23, 55, "Deep work", "Scheduled 00:00 – 01:00"}}));
    // Kept notices hold their old places and the plan follows in the order given, -7 before -1.
    // Had the old -7 been updated in place, it would not stand after all the kept ones.
    auto expected = kept;
    expected.insert(expected.end(), {kSchedule + "-7", kSchedule + "-1"});
    EXPECT_EQ(centre->pendingIdentifiers(), expected) << "the plan added again, in its order";

    // An empty plan is a valid one: it clears the weekly warnings and adds nothing, and neither
    // replacement shows a notice by itself.
    run(client.replacePending({}));
    EXPECT_EQ(centre->pendingIdentifiers(), kept);
    EXPECT_EQ(server->shown(), std::vector<ServerNotice>{});

    // Saturday 08:55 comes: the warning is shown with the words it was planned with.
    run(client.replacePending({{kSchedule + "-7", 7, 8, 55, "Deep work", "Scheduled 09:00 – 10:00"}}));
    // From Wednesday 12:00, three days lead to Saturday 12:00; three hours less is 09:00 and five
    // minutes less is 08:55, the planned minute. The kept notices are pending all the while and
    // none of them comes due.
    clock.advance(std::chrono::hours(3 * 24 - 3) + std::chrono::minutes(-5));
    EXPECT_EQ(server->shown(),
              (std::vector<ServerNotice>{{"Deep work", "Scheduled 09:00 – 10:00", NoticeUrgency::normal, 0}}));
}

TEST_F(Notifications, PostsAtOnceWithTheLastCallTimeSensitiveAndDropsWhatCannotBeShown) {
    // The three kinds of post differ at the server in how long they stay: the last call carries 60
    // seconds and the other two carry no duration. Urgency is normal for all three, so it does not
    // mark the time-sensitive one.
    run(client.postLastCall(
        {"lastcall.1", "“Deep work” starts in 1 min", "09:00 – 10:00 · can't be stopped once it starts"}));
    run(client.postBreak({"break-start.1", "Break", "The sites are open until 10:05."}));
    run(client.postSessionEnd({"session-end.1", "Session over", "No longer blocking 3 sites"}));
    EXPECT_EQ(server->shown(), (std::vector<ServerNotice>{
                                   {"“Deep work” starts in 1 min", "09:00 – 10:00 · can't be stopped once it starts",
                                    NoticeUrgency::normal, 0, std::chrono::seconds(60)},
                                   {"Break", "The sites are open until 10:05.", NoticeUrgency::normal, 0, {}},
                                   {"Session over", "No longer blocking 3 sites", NoticeUrgency::normal, 0, {}}}));

    // Posting to an unreachable server still completes, so a caller cannot learn from a post that
    // nothing was shown. Permission is the way to find out, and it is asked afresh: the same
    // client answers denied now and allowed once the server is back.
    server->setReachable(false);
    run(client.postSessionEnd({"session-end.2", "Session over", ""}));
    EXPECT_EQ(server->shown().size(), 3u) << "returned normally, showed nothing";
    EXPECT_EQ(run(client.permission()), NotificationPermission::denied);
    EXPECT_FALSE(run(client.requestAuthorization()));
    server->setReachable(true);
    EXPECT_EQ(run(client.permission()), NotificationPermission::allowed);
    EXPECT_TRUE(run(client.requestAuthorization()));
    // This is a plain call, not a task: the callback has run by the time it returns, with no ready
    // work to run in between.
    client.openSystemSettings();
    EXPECT_EQ(settingsOpened, 1);
}

// Collects up to count values. The stream is held by shared pointer in the coroutine's own frame,
// so it stays alive while the reader is suspended, and several readers can take turns on one
// stream.
boost::asio::awaitable<std::vector<NotificationPermission>>
reading(std::shared_ptr<platform::AsyncStream<NotificationPermission>> stream, int count) {
    std::vector<NotificationPermission> read;
    while (static_cast<int>(read.size()) < count) {
        auto next = co_await stream->next();
        // An empty value means the stream has ended, so the caller gets the shorter list instead
        // of waiting for values that cannot come.
        if (!next) break;
        read.push_back(*next);
    }
    co_return read;
}

TEST_F(Notifications, PermissionUpdatesYieldAtOnceAndOnEveryActivationUntilTheReaderStops) {
    auto stream = std::make_shared<platform::AsyncStream<NotificationPermission>>(client.permissionUpdates());
    EXPECT_EQ(run(reading(stream, 1)), std::vector{NotificationPermission::allowed}) << "before any activation";

    // The ready work has to run before the server goes away: it lets the first activation read
    // allowed, and the second then reads denied. Going inactive adds no value of its own, and both
    // values wait in the stream until the reader asks.
    host->setActive(true);
    clock.runReady();
    host->setActive(false);
    server->setReachable(false);
    host->setActive(true);
    clock.runReady();
    EXPECT_EQ(run(reading(stream, 2)), (std::vector{NotificationPermission::allowed, NotificationPermission::denied}))
        << "the same value again, then the change";

    // Activations during a read collapse into one more read.
    host->setActive(false);
    host->setActive(true);
    host->setActive(false);
    host->setActive(true);
    clock.runReady();
    // This reader wants three values and fewer arrive, so it stays suspended and its probe holds
    // no value.
    TaskProbe<std::vector<NotificationPermission>> more(tasks, reading(stream, 3));
    clock.runReady();
    EXPECT_FALSE(more.ended());
    EXPECT_EQ(more.value(), std::nullopt) << "two activations while a read was under way gave one more read";
}

TEST(NotificationForms, SubstitutesAnswerNeutrallyAndReportWhatTheyLeaveOut) {
    platform::testing::TestRegistry registry;
    // Each member answers with the refusing value, denied or false, and reports its own name. The
    // list compared below also fixes the order of the reports, which is the order of the calls.
    const auto unimplemented =
        UserNotificationClient::unimplemented(registry.values(platform::DependencyContext::test).issueReporter());
    EXPECT_EQ(registry.onMain(unimplemented.permission()), NotificationPermission::denied);
    EXPECT_FALSE(registry.onMain(unimplemented.requestAuthorization()));
    {
        TaskProbe<void> posting(registry.main, unimplemented.postBreak({"b", "Break", ""}));
        registry.clock.runReady();
    }
    // The stream ends without a value, so code that loops over updates leaves the loop instead of
    // hanging.
    auto ended = unimplemented.permissionUpdates();
    EXPECT_EQ(registry.onMain(ended.next()), std::nullopt);
    EXPECT_EQ(registry.issues(), (Ids{"Unimplemented: 'UserNotificationClient.permission'",
                                      "Unimplemented: 'UserNotificationClient.requestAuthorization'",
                                      "Unimplemented: 'UserNotificationClient.postBreak'",
                                      "Unimplemented: 'UserNotificationClient.permissionUpdates'"}));

    // The registry's test context gives a client that behaves in the same way. Replacing the plan
    // still runs to its end, so code under test is not left waiting on it.
    const auto test = registry.values(platform::DependencyContext::test)[userNotifications];
    EXPECT_EQ(registry.onMain(test.permission()), NotificationPermission::denied);
    {
        TaskProbe<void> replacing(registry.main, test.replacePending({}));
        registry.clock.runReady();
        EXPECT_TRUE(replacing.ended());
    }
    test.openSystemSettings();
    EXPECT_EQ(registry.issues().back(), "Unimplemented: 'UserNotificationClient.openSystemSettings'");

    // The preview form allows notifications and yields that one value before its stream ends,
    // where the live stream would stay open for later activations.
    const auto preview = registry.values(platform::DependencyContext::preview)[userNotifications];
    EXPECT_EQ(registry.onMain(preview.permission()), NotificationPermission::allowed);
    auto once = preview.permissionUpdates();
    EXPECT_EQ(registry.onMain(once.next()), NotificationPermission::allowed);
    EXPECT_EQ(registry.onMain(once.next()), std::nullopt);
}

// Takes the client by value, so the coroutine's frame owns a copy for as long as it is suspended.
// The two breaks share an identifier to make the second replace the first, and the markup in the
// last call's body shows how text is escaped on its way out.
boost::asio::awaitable<NotificationPermission> postThree(UserNotificationClient client) {
    // Each notice is made before its wait: GCC 12 mishandles a braced temporary inside a co_await.
    LastCallNotification lastCall{"lastcall.1", "“Deep work” starts in 1 min", "9:00 <b>&</b> on"};
    BreakNotification first{"break-start.1", "Break", "The sites are open until 10:05."};
    BreakNotification again{"break-start.1", "Break", "again"};
    co_await client.postLastCall(std::move(lastCall));
    co_await client.postBreak(std::move(first));
    co_await client.postBreak(std::move(again));
    co_return co_await client.permission();
}

// The live path end to end: the client, the centre and the session-bus server, against a bus and a
// notification server of the test's own.
TEST(NotificationsOnASessionBus, TheServerReceivesTheTitleBodyUrgencyAndHowLongATimeSensitiveOneStays) {
    mirelund::testing::PrivateSessionBus bus;
    if (!bus.running())
        GTEST_SKIP() << "no " << mirelund::testing::PrivateSessionBus::program << " to start a bus with";
    // This server announces body-markup, so a body is read as markup there and the characters of
    // <b> and & must arrive escaped to be shown as typed.
    mirelund::testing::NotificationServerOnBus notificationServer(bus.address(), {"body", "body-markup"});
    ASSERT_TRUE(notificationServer.ready());

    platform::LiveSerialQueue main("main");
    platform::LiveSerialQueue busQueue("bus");
    platform::TaskQueue tasks(main);
    // The fixed date is enough because these notices are posted at once and none waits for a
    // calendar time.
    auto centre = std::make_shared<platform::NotificationCentre>(platform::NotificationCentre::Settings{
        std::make_shared<platform::SessionBusNotificationServer>("Mirelund", bus.address()), busQueue, main,
        [] { return Date{}; }, [] { return *Calendar::inZone("UTC"); }});
    const auto client =
        UserNotificationClient::live(centre, std::make_shared<platform::LiveAppHost>([] {}), main, [] {});

    // The completion handler runs on the queue's side, not on the test's thread, so the promise
    // carries the answer or the exception across.
    std::promise<NotificationPermission> done;
    auto answered = done.get_future();
    boost::asio::co_spawn(tasks.executor(), postThree(client),
                          [&](std::exception_ptr failure, NotificationPermission permission) {
                              if (failure) done.set_exception(failure);
                              else done.set_value(permission);
                          });
    // Ten seconds is a bound for a stuck bus; a normal run goes on as soon as the answer is there.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answered.get(), NotificationPermission::allowed);
    // The number after the application name is the notice being replaced, with 0 for a new one.
    // The last call becomes notice 1 and the first break notice 2, so the second break, with the
    // same identifier, is sent with 2. Urgency 1 is normal, and the 60 seconds travel as 60,000
    // milliseconds.
    EXPECT_EQ(notificationServer.received(),
              (std::vector<mirelund::testing::ReceivedNotice>{
                  {"Mirelund", 0, "“Deep work” starts in 1 min", "9:00 &lt;b&gt;&amp;&lt;/b&gt; on", 1, 60'000},
                  {"Mirelund", 0, "Break", "The sites are open until 10:05.", 1},
                  {"Mirelund", 2, "Break", "again", 1}}));
}

TEST(NotificationsOnASessionBus, WithoutAServerNothingCanBeShown) {
    mirelund::testing::PrivateSessionBus bus;
    if (!bus.running())
        GTEST_SKIP() << "no " << mirelund::testing::PrivateSessionBus::program << " to start a bus with";
    // The bus runs but nobody on it offers notifications, so connecting works and the failure is
    // reported for the later step of reaching the server.
    platform::SessionBusNotificationServer noServer("Mirelund", bus.address());
    const auto reached = noServer.reach();
    ASSERT_FALSE(reached);
    EXPECT_EQ(reached.error().step, "reach the notification server");
    // A bus address that leads nowhere does not make construction fail; the error comes back as
    // the result of notify.
    platform::SessionBusNotificationServer noBus("Mirelund", "unix:path=/nonexistent/bus");
    ASSERT_FALSE(noBus.notify({"t", "b", NoticeUrgency::normal, 0}));
}

} // namespace
} // namespace mirelund::app
