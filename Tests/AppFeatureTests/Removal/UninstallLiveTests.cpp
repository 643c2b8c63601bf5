/*
 * Exercises the live uninstall client while replacing only what lies around it. The filter check
 * runs over scripted filter clients, the login item removal over two recording clients, both
 * injected through the registry's dependency values. The last test goes the other way: it lends
 * the live runBlocking to an otherwise scripted client and carries a whole run through it.
 */
#include "AppFeature/BlockedApps/KeeperAgentClient.h"
#include "AppFeature/Filter/NetworkFilterClient.h"
#include "AppFeature/Filter/SystemExtensionClient.h"
#include "AppFeature/Removal/UninstallClient.h"
#include "AppFeatureTests/Removal/LiveTasks.h"
#include "AppFeatureTests/Removal/ScriptedUninstall.h"
#include "DaemonClient/LoginItemClient.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using LiveConfiguration = std::expected<FilterConfiguration, ErrorObject>;
using LiveCopies = SystemExtensionClient::Copies;

// The live uninstall client over filter clients that answer as scripted.
[[nodiscard]] UninstallClient liveOverFilter(platform::testing::TestRegistry& registry, LiveConfiguration configuration,
                                             LiveCopies copies, std::vector<std::string>& asked) {
    auto values = registry.values(platform::DependencyContext::test);
    auto network = NetworkFilterClient::unimplemented(values.issueReporter());
    // The answer is copied in, but the log is a reference and must outlive the client. A coroutine
    // lambda reads its captures from the lambda object, so the client holding it also has to stay
    // alive until the awaitable has finished.
    network.configuration = [configuration, &asked]() -> boost::asio::awaitable<LiveConfiguration> {
        asked.emplace_back("configuration");
        co_return configuration;
    };
    auto extensions = SystemExtensionClient::unimplemented(values.issueReporter());
    extensions.properties = [copies, &asked]() -> boost::asio::awaitable<LiveCopies> {
        asked.emplace_back("properties");
        co_return copies;
    };
    return UninstallClient::liveValue(values.with(networkFilter, network).with(systemExtension, extensions));
}

// A filter counts as absent only when the configuration reads as absent and no extension is known.
// The two failures fall on opposite sides: an unreadable configuration means present, while an
// unreadable extension list beside an absent configuration means absent.
TEST(UninstallClientLive, AFilterIsAbsentOnlyWhenNeitherAConfigurationNorAnExtensionIsThere) {
    platform::testing::TestRegistry registry;
    const LiveCopies none = std::vector<FilterExtensionProperties>{};
    const LiveCopies one = std::vector<FilterExtensionProperties>{{"1.0", "7", false, false, true}};
    const LiveCopies failed = std::unexpected(ErrorObject{"d", 1, "no"});
    const LiveConfiguration unread = std::unexpected(ErrorObject{"d", 2, "no"});
    const struct {
        const char* name;
        LiveConfiguration configuration;
        LiveCopies copies;
        bool present;
    } cases[] = {
        {"no configuration, no extension", FilterConfiguration::absent, none, false},
        {"no configuration, an extension still listed", FilterConfiguration::absent, one, true},
        {"a configuration switched off", FilterConfiguration::off, none, true},
        {"a configuration switched on", FilterConfiguration::on, none, true},
        {"a configuration that cannot be read", unread, none, true},
        {"no configuration, the extensions unreadable", FilterConfiguration::absent, failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so every case has to show both questions by itself.
        std::vector<std::string> asked;
        const auto client = liveOverFilter(registry, c.configuration, c.copies, asked);
        EXPECT_EQ(registry.onMain(client.filterPresent()), c.present);
        // Order counts too: the configuration is asked first, and the extensions still follow
        // where the configuration alone has settled the answer, as with one that is switched on.
        EXPECT_EQ(asked, (std::vector<std::string>{"configuration", "properties"})) << "both are always asked";
    }
}

TEST(UninstallClientLive, TheKeeperGoesEvenWhenTheLoginItemStays) {
    platform::testing::TestRegistry registry;
    auto values = registry.values(platform::DependencyContext::test);
    std::vector<std::string> calls;
    auto login = LoginItemClient::preview();
    login.unregister = [&calls]() -> std::expected<void, LoginItemClient::Failure> {
        calls.emplace_back("login item");
        // Fails after recording. A client that returned early on this error would leave the log at
        // just "login item".
        return std::unexpected(platform::ServiceError{"d", 1, "no"});
    };
    auto keeper = KeeperAgentClient::preview();
    keeper.unregister = [&calls] { calls.emplace_back("keeper"); };
    const auto client = UninstallClient::liveValue(values.with(loginItem, login).with(keeperAgent, keeper));
    client.removeLoginItem();
    EXPECT_EQ(calls, (std::vector<std::string>{"login item", "keeper"}));
}

// The leftovers' operations sent to a thread of their own by the running application's own runner, while the
// run awaits them on a live queue.
TEST(UninstallClientLive, RunsTheBlockingStepsOffTheRunsQueueThroughToTheEnd) {
    platform::testing::TestRegistry registry;
    const auto live = UninstallClient::liveValue(registry.values(platform::DependencyContext::test));
    removalTesting::LiveTasks tasks;
    const auto nothingRegistered = RemovalKind::nothingRegistered();
    removalTesting::ScriptedUninstall scripted;
    // The verdict and the plan below name the same kind, since a changed kind is one of the
    // reasons for which a run stops.
    scripted.verdicts = {RemovalVerdict::allowed(nothingRegistered)};
    scripted.notRemoved = {"/home/a/.cache/x"};
    auto client = scripted.client();
    // The one live part of this client; the scripted one leaves it empty.
    client.runBlocking = live.runBlocking;
    // Filled away from the queue without a lock. The run awaits each blocking step, and the test
    // reads the list only after the run has returned.
    std::vector<bool> onTheQueue;
    // The capture copies the scripted callable before the assignment replaces it. Calling
    // client.removeLoginItem inside the body instead would call this wrapper again without end.
    client.removeLoginItem = [&, remove = client.removeLoginItem] {
        onTheQueue.push_back(tasks.queue.isCurrent());
        remove();
    };
    client.removeUserFiles = [&, files = client.removeUserFiles] {
        onTheQueue.push_back(tasks.queue.isCurrent());
        return files();
    };

    const auto outcome =
        tasks.run(client.uninstall(UninstallPlan{nothingRegistered, true, std::nullopt}, scripted.progress()));
    // The path scripted in notRemoved must come back through the live runner into the report,
    // which shows that a blocking step's result survives the change of thread. The closing true is
    // the scripted answer of recycleApp.
    EXPECT_EQ(outcome, UninstallOutcome::finished(UninstallReport{
                           FilterRemoval::of(FilterRemoval::Case::removed), false, {"/home/a/.cache/x"}, true}));
    // Two entries are needed, both false: an empty list would mean that neither step ran.
    EXPECT_EQ(onTheQueue, (std::vector<bool>{false, false}));
    // Moving the bundle is the run's last call; the run doesn't quit the application itself.
    EXPECT_EQ(scripted.calls.back(), "recycleApp");
}

} // namespace
} // namespace mirelund::app
