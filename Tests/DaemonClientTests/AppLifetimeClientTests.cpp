#include "DaemonClient/AppLifetimeClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::DependencyContext;
using platform::DependencyValues;
using platform::testing::CaptureLogSink;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using Events = std::vector<std::string>;

// The order of the members matters: the queue is made by the clock, the task queue refers to the
// queue, and the logger takes the sink. The loops keep a pointer to this object, so it has to stay
// in place and outlive every probe that runs them.
struct Lifetime {
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    platform::Logger log{sink, "tests", "lifetime"};
    Events events;

    [[nodiscard]] DependencyValues values(DependencyContext context) {
        return DependencyValues({context, *queue, main, platform::reportingTo(log)});
    }

    // A loop that says when it starts and when it is cancelled, and otherwise runs until then.
    [[nodiscard]] LoopOperation loop(std::string name) {
        // Not a coroutine itself: it passes the name on by value, so each call gets a frame that
        // owns its copy and does not depend on this lambda's captures.
        return [this, name] { return running(this, name); };
    }
    static boost::asio::awaitable<void> running(Lifetime* self, std::string name) {
        self->events.push_back(name + " started");
        try {
            // Nothing ever fulfils it, so the wait can end only by the exception that cancellation
            // raises.
            platform::OneShot<bool> never;
            (void)co_await never.wait();
        } catch (...) {
            self->events.push_back(name + " cancelled");
            // Passed on after it is recorded; if it were swallowed, a cancelled loop would look to
            // its caller like one that had returned by itself.
            throw;
        }
    }
};

// Gives the one-off operations below something to return. They record their event before the
// comma, so it is written when the operation is called, not when its awaitable is run.
boost::asio::awaitable<void> returning() { co_return; }

TEST(AppLifetimeClient, TheTestFormReportsEachOperationOnceAndThePreviewFormReturnsAtOnce) {
    Lifetime lifetime;
    TaskProbe<void> tested(
        lifetime.main, AppLifetimeClient::test(platform::reportingTo(lifetime.log)).run(lifetime.main, lifetime.log));
    lifetime.clock.runReady();
    EXPECT_TRUE(tested.ended());
    // The vectors are compared in order, so this fixes the sequence of the nine reports as well as
    // their number.
    EXPECT_EQ(
        lifetime.sink->messages(platform::LogLevel::fault),
        (Events{"Unimplemented: 'AppLifetimeClient.session'", "Unimplemented: 'AppLifetimeClient.sessionDoorbell'",
                "Unimplemented: 'AppLifetimeClient.filter'", "Unimplemented: 'AppLifetimeClient.lastCall'",
                "Unimplemented: 'AppLifetimeClient.relink'", "Unimplemented: 'AppLifetimeClient.widget'",
                "Unimplemented: 'AppLifetimeClient.blockedApps'", "Unimplemented: 'AppLifetimeClient.startUpdater'",
                "Unimplemented: 'AppLifetimeClient.observeUpdater'"}));

    TaskProbe<void> previewed(lifetime.main, AppLifetimeClient::preview().run(lifetime.main, lifetime.log));
    lifetime.clock.runReady();
    EXPECT_TRUE(previewed.ended());
}

// The live record on the registry, with every loop it drives put in place as a loop that runs until cancelled.
TEST(AppLifetimeClient, TheLiveFormStartsEveryLoopFromTheRegistryAndCancellingItCancelsThemAll) {
    Lifetime lifetime;
    const auto monitorDaemon = DaemonSessionClient::preview();
    auto monitor = std::make_shared<SessionMonitor>(monitorDaemon, SessionDoorbellClient::test());
    int blockedAppsModelsMade = 0;
    // A second owner of the loop that the factory makes, which keeps it alive until the test ends
    // whether or not the run holds on to it.
    std::shared_ptr<BlockedAppsLoop> madeForTheLifetime;
    auto values =
        lifetime.values(DependencyContext::test)
            .with(sessionMonitor, monitor)
            .with(filterInstallerCalls, std::make_shared<FilterInstallerCalls>(
                                            [&] { return lifetime.events.push_back("filter refreshed"), returning(); },
                                            lifetime.loop("filter watch")))
            .with(lastCall, std::make_shared<LifetimeLoop>(lifetime.loop("last call")))
            .with(scheduleRelink, std::make_shared<LifetimeLoop>(
                                      [&] { return lifetime.events.push_back("relink owed nothing"), returning(); }))
            .with(updatesLoop, std::make_shared<UpdatesLoop>([&] { lifetime.events.push_back("updater started"); },
                                                             lifetime.loop("updater events")))
            .with(widget, WidgetLoop{lifetime.loop("widget")})
            .with(makeBlockedAppsModel, [&] {
                ++blockedAppsModelsMade;
                madeForTheLifetime = std::make_shared<BlockedAppsLoop>(lifetime.loop("blocked apps"));
                return madeForTheLifetime;
            });

    TaskProbe<void> running(lifetime.main, AppLifetimeClient::live(values).run(lifetime.main, lifetime.log));
    // An hour of manual time gives a loop the chance to be started again, which would add a second
    // line to the events, and the run the chance to end by itself, which the next check would
    // catch.
    lifetime.clock.advance(1h);
    EXPECT_FALSE(running.ended());
    // The session's loops run on the monitor, whose own loop and listener come with the sessions' models; here
    // they are its stand-ins, so only the others show in the events.
    EXPECT_EQ(lifetime.events,
              (Events{"filter refreshed", "filter watch started", "last call started", "relink owed nothing",
                      "widget started", "blocked apps started", "updater started", "updater events started"}));
    EXPECT_EQ(blockedAppsModelsMade, 1);

    // Emptied so that what follows shows only the effects of the cancellation.
    lifetime.events.clear();
    running.cancel();
    // Runs what is ready without moving the time on: the cancellation has to finish without
    // waiting for a timer.
    lifetime.clock.runReady();
    // Either ending will do: the cancellation reaches the probe, or the run returns normally
    // without a failure.
    EXPECT_TRUE(running.endedByCancellation() || (running.ended() && !running.failure()));
    // Sorted because the order in which the loops are cancelled is left open.
    std::ranges::sort(lifetime.events);
    // Five of the eight earlier events came from loops that were still waiting. The filter's
    // refresh, the relink and the updater's start were one-off steps already finished, so they
    // have nothing to cancel.
    EXPECT_EQ(lifetime.events, (Events{"blocked apps cancelled", "filter watch cancelled", "last call cancelled",
                                       "updater events cancelled", "widget cancelled"}));
    EXPECT_EQ(lifetime.sink->messages(platform::LogLevel::error), Events{}) << "a cancelled loop is no failure";
}

} // namespace
} // namespace mirelund::app
