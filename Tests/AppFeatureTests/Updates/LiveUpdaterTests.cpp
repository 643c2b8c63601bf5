/*
 * Checks the adapter between the app's updater client and the update engine in both directions.
 * Calls on the client reach the engine only once start has made it, and the engine's reports come
 * back through the adapter's delegate as a stream of events. Preferences, clock and relaunch mark
 * are callbacks into the fixture, which writes what the adapter does into record. Most tests call
 * the delegate directly, so no real check or download is needed.
 */
#include "AppFeature/Updates/LiveUpdater.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;
using platform::testing::TestRegistry;

platform::AppcastItem liveUpdaterItem(std::string version) {
    return {.title = "Mirelund",
            .versionString = std::move(version),
            .displayVersionString = "2.4",
            .archiveURL = "https://example.invalid/a.tar",
            .signature = "c2ln"};
}

// The vector is taken by reference and written after this call has returned to its caller, so it
// must outlive the task that runs it.
boost::asio::awaitable<void> liveUpdaterEventsRead(platform::AsyncStream<UpdaterEvent> stream,
                                                   std::vector<UpdaterEvent>& read) {
    while (auto event = co_await stream.next()) read.push_back(*event);
}

// An adapter over preferences the test sets, whose engine is real but never checks by itself.
struct LiveUpdaterWorld : ::testing::Test {
    TestRegistry registry;
    std::optional<std::string> feedOverride;
    bool staging = false;
    std::vector<std::string> record;
    int controllersMade = 0;
    // The callbacks read the fixture's members when they are called, not now, so a test can change
    // feedOverride or staging after the adapter exists.
    std::shared_ptr<UpdaterAdapter> adapter = std::make_shared<UpdaterAdapter>(UpdaterAdapter::Settings{
        .feedOverride = [this] { return feedOverride; },
        .stagingUpdates = [this] { return staging; },
        .markRelaunch = [this] { record.push_back("updateRelaunch = true"); },
        .now = [] { return Date{5000}; },
        .activate = [this] { record.push_back("activated"); },
        .makeController =
            [this](platform::UpdaterDelegate delegate) {
                // Counted here because making the engine is the step that must happen once, at
                // start, and not when the adapter or client is built.
                ++controllersMade;
                return std::make_shared<platform::Updater>(
                    registry.main,
                    platform::UpdaterSettings{
                        .wallClock = [] { return 5000.0; },
                        .delegate = std::move(delegate),
                        .store = {.automaticallyChecks = [] { return std::optional(false); },
                                  .setAutomaticallyChecks = [this](bool on) { record.push_back(on ? "on" : "off"); },
                                  .lastCheck = [] { return std::optional(4000.0); },
                                  .setLastCheck = [](double) {},
                                  .skippedVersion = [] { return std::optional<std::string>(); },
                                  .setSkippedVersion = [](std::string) {}},
                        .log = platform::Logger(registry.sink, "tests", "updater"),
                    });
            },
    });
    UpdaterClient client = adapter->client();
    std::vector<UpdaterEvent> events;
    // Declared after events, so the task writing into that vector is destroyed before it.
    std::optional<TaskProbe<void>> listening;

    void listen() {
        listening.emplace(registry.main, liveUpdaterEventsRead(client.events(), events));
        registry.clock.runReady();
    }
};

// With no engine there are no settings to read, so the client answers true and no date although
// the store says false and 4000. Switching checks off is dropped, as record has no "off", and a
// check leaves only "activated".
TEST_F(LiveUpdaterWorld, BeforeStartItAnswersAsNeverCheckedAndACheckOnlyBringsTheAppForward) {
    EXPECT_TRUE(client.automaticallyChecks());
    EXPECT_EQ(client.lastCheckDate(), std::nullopt);
    client.checkForUpdates();
    client.setAutomaticallyChecks(false);
    EXPECT_EQ(record, std::vector<std::string>{"activated"});
    EXPECT_EQ(controllersMade, 0);
}

TEST_F(LiveUpdaterWorld, StartingTwiceMakesOneEngineWhoseSettingsTheClientThenReads) {
    // The second start must keep the engine of the first; a new one would lose whatever the first
    // was doing.
    client.start();
    client.start();
    EXPECT_EQ(controllersMade, 1);
    EXPECT_FALSE(client.automaticallyChecks());
    EXPECT_EQ(client.lastCheckDate(), Date{4000});
    client.setAutomaticallyChecks(true);
    EXPECT_EQ(record, std::vector<std::string>{"on"});
}

TEST_F(LiveUpdaterWorld, TheFeedAndChannelsFollowThePreferencesAtEveryAsk) {
    // Taken before the preferences change, to show that one delegate keeps following them.
    const auto delegate = adapter->delegate();
    feedOverride = "http://127.0.0.1:8080/appcast.xml";
    EXPECT_EQ(delegate.feedURL(), "http://127.0.0.1:8080/appcast.xml");
    EXPECT_EQ(client.feed(), UpdateFeed::thisMac("http://127.0.0.1:8080/appcast.xml"));
    // A feed address on this Mac is taken as it is, but an override that names another host is
    // ignored and the usual feed is used.
    feedOverride = "http://updates.example.com/appcast.xml";
    EXPECT_EQ(delegate.feedURL(), UpdateFeed::ourURL());
    EXPECT_EQ(delegate.allowedChannels(), std::set<std::string>{});
    staging = true;
    EXPECT_EQ(delegate.allowedChannels(), std::set<std::string>{"staging"});
    EXPECT_FALSE(delegate.showsScheduledUpdate());
}

TEST_F(LiveUpdaterWorld, TheEngineReportsBecomeEventsAndTheRelaunchOnlyAMark) {
    // The stream is being read before the first report, so each event is taken in the order it was
    // sent.
    listen();
    const auto delegate = adapter->delegate();
    // Twelve reports give six events. The first is left out because its flag is true, unlike the
    // same item on the next line, which becomes updateWaiting. Items with version "2.4" give
    // nothing, since the build has to be a whole number such as 240. Choosing install and a cycle
    // that ends without an error also pass silently, and the relaunch shows only in record.
    delegate.willHandleShowingUpdate(true, liveUpdaterItem("240"));
    delegate.willHandleShowingUpdate(false, liveUpdaterItem("240"));
    delegate.willHandleShowingUpdate(false, liveUpdaterItem("2.4"));
    delegate.userDidMakeChoice(platform::UpdateChoice::later, liveUpdaterItem("2.4"));
    delegate.userDidMakeChoice(platform::UpdateChoice::later, liveUpdaterItem("241"));
    delegate.userDidMakeChoice(platform::UpdateChoice::install, liveUpdaterItem("241"));
    delegate.userDidMakeChoice(platform::UpdateChoice::skip, liveUpdaterItem("241"));
    delegate.willRelaunch();
    delegate.didFinishUpdateCycle(std::nullopt);
    delegate.didFinishUpdateCycle(
        platform::UpdateError{platform::UpdateError::Code::noUpdateFound, "You're up to date."});
    delegate.didFinishUpdateCycle(platform::UpdateError{platform::UpdateError::Code::stalled, "Stalled."});
    delegate.willFinishUpdateSession();
    // The events arrive in a task on the main queue, so nothing is in the vector until it has run.
    registry.clock.runReady();
    EXPECT_EQ(events,
              (std::vector{UpdaterEvent::updateWaiting({240, "2.4", false}), UpdaterEvent::putOff({241, "2.4", false}),
                           UpdaterEvent::skipped(), UpdaterEvent::upToDate(Date{5000}),
                           UpdaterEvent::failed("Stalled.", Date{5000}), UpdaterEvent::sessionFinished()}));
    EXPECT_EQ(record, std::vector<std::string>{"updateRelaunch = true"});
}

// Code and domain must both match. 1001 from another domain is a failure, and so is code 4 from
// the engine's own. No error at all gives no event, and the date is the one passed in.
TEST(UpdateCycleEnd, OnlyTheEnginesOwnNoUpdateCodeMeansUpToDate) {
    const Date now{77};
    const std::string ours(platform::UpdateError::domain);
    EXPECT_EQ(cycleEndEvent(std::nullopt, now), std::nullopt);
    EXPECT_EQ(cycleEndEvent(UpdateCycleError{ours, 1001, "none"}, now), UpdaterEvent::upToDate(now));
    EXPECT_EQ(cycleEndEvent(UpdateCycleError{"NSURLErrorDomain", 1001, "other"}, now),
              UpdaterEvent::failed("other", now));
    EXPECT_EQ(cycleEndEvent(UpdateCycleError{ours, 4, "too large"}, now), UpdaterEvent::failed("too large", now));
}

} // namespace
} // namespace mirelund::app
