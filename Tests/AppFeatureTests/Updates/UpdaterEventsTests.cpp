#include "AppFeature/Updates/UpdaterClient.h"
#include "AppFeature/Updates/UpdaterEventHub.h"
#include "DaemonClient/AppBuildKey.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;
using platform::testing::TestRegistry;

boost::asio::awaitable<std::vector<UpdaterEvent>> updaterEventsRead(platform::AsyncStream<UpdaterEvent> stream) {
    std::vector<UpdaterEvent> read;
    while (auto event = co_await stream.next()) read.push_back(*event);
    co_return read;
}

boost::asio::awaitable<void> updaterEventsFollowed(platform::AsyncStream<UpdaterEvent> stream,
                                                   std::vector<UpdaterEvent>& read) {
    while (auto event = co_await stream.next()) read.push_back(*event);
}

const AppcastEntry kHubEntry{240, "2.4", false};

TEST(UpdaterEventHubTests, EachStreamGetsEveryLaterEventOnceAndEarlierOnesReachNobody) {
    TestRegistry registry;
    UpdaterEventHub hub;
    hub.send(UpdaterEvent::skipped());
    std::vector<UpdaterEvent> first, second;
    TaskProbe<void> one(registry.main, updaterEventsFollowed(hub.stream(), first));
    hub.send(UpdaterEvent::updateWaiting(kHubEntry));
    TaskProbe<void> two(registry.main, updaterEventsFollowed(hub.stream(), second));
    hub.send(UpdaterEvent::upToDate(Date{100}));
    registry.clock.runReady();
    EXPECT_EQ(first, (std::vector{UpdaterEvent::updateWaiting(kHubEntry), UpdaterEvent::upToDate(Date{100})}));
    EXPECT_EQ(second, (std::vector{UpdaterEvent::upToDate(Date{100})}));
    EXPECT_EQ(hub.listenerCount(), 2U);
}

TEST(UpdaterEventHubTests, ACancelledReaderLeavesTheTableAndLaterSendsPassItBy) {
    TestRegistry registry;
    UpdaterEventHub hub;
    std::vector<UpdaterEvent> read;
    TaskProbe<void> reader(registry.main, updaterEventsFollowed(hub.stream(), read));
    registry.clock.runReady();
    reader.cancel();
    registry.clock.runReady();
    EXPECT_TRUE(reader.endedByCancellation());
    EXPECT_EQ(hub.listenerCount(), 0U);
    hub.send(UpdaterEvent::skipped());
    registry.clock.runReady();
    EXPECT_TRUE(read.empty());
}

TEST(UpdaterClientForms, SubstituteAndPreviewStreamsEndAtOnceAndOnlyTheSubstituteReportsItsActions) {
    TestRegistry registry;
    auto test = registry.values(platform::DependencyContext::test)[updater];
    EXPECT_EQ(registry.onMain(updaterEventsRead(test.events())), std::vector<UpdaterEvent>());
    EXPECT_TRUE(test.automaticallyChecks());
    EXPECT_EQ(test.lastCheckDate(), std::nullopt);
    EXPECT_EQ(test.feed(), UpdateFeed::ours());
    test.start();
    test.checkForUpdates();
    test.setAutomaticallyChecks(false);
    EXPECT_EQ(registry.issues(), (std::vector<std::string>{"Unimplemented: 'UpdaterClient.start'",
                                                           "Unimplemented: 'UpdaterClient.checkForUpdates'",
                                                           "Unimplemented: 'UpdaterClient.setAutomaticallyChecks'"}));

    const auto preview = UpdaterClient::preview(Date{10'000});
    EXPECT_EQ(registry.onMain(updaterEventsRead(preview.events())), std::vector<UpdaterEvent>());
    EXPECT_EQ(preview.lastCheckDate(), Date{6'400});
}

TEST(UpdaterClientForms, TheUnimplementedFormNamesEachOperationAndAnswersNeutrally) {
    std::vector<std::string> issues;
    const auto client = UpdaterClient::unimplemented([&](std::string_view issue) { issues.emplace_back(issue); });
    EXPECT_TRUE(client.automaticallyChecks());
    EXPECT_EQ(client.lastCheckDate(), std::nullopt);
    EXPECT_EQ(client.feed(), UpdateFeed::ours());
    (void)client.events();
    EXPECT_EQ(issues, (std::vector<std::string>{"Unimplemented: 'UpdaterClient.automaticallyChecks'",
                                                "Unimplemented: 'UpdaterClient.lastCheckDate'",
                                                "Unimplemented: 'UpdaterClient.feed'",
                                                "Unimplemented: 'UpdaterClient.events'"}));
}

TEST(AppVersionTests, ABundleWithoutAShortVersionGivesAnEmptyText) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "AppVersionBundle/Mirelund.app/Contents";
    std::filesystem::create_directories(folder / "MacOS");
    std::ofstream(folder / "Info.json") << R"({"CFBundleVersion": "7"})";
    EXPECT_EQ(bundleInfoText(folder / "MacOS/Mirelund", "CFBundleShortVersionString"), "");
    std::ofstream(folder / "Info.json") << R"({"CFBundleShortVersionString": "2.4", "CFBundleVersion": "7"})";
    EXPECT_EQ(bundleInfoText(folder / "MacOS/Mirelund", "CFBundleShortVersionString"), "2.4");
}

} // namespace
} // namespace mirelund::app
