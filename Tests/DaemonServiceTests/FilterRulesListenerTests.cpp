/*
 * Puts a filter's connection against the filter rules listener over a socket in the test's folder.
 * The client sends a report and then fetches the rules, so one exchange covers both a message
 * without a reply and a call with one. An admitted peer must leave its report with the handler and
 * receive the coordinator's rules, while a refused one must leave nothing behind. Both ends run on
 * queues of one manual clock.
 */
#include "DaemonServiceTests/FilterRulesHarness.h"

#include "DaemonService/FilterRulesListener.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace mirelund::daemon::testing {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using Result = std::expected<platform::ReplyContents, platform::IpcError>;
namespace Protocol = MirelundFilterRulesProtocol;

class FilterRulesListenerTest : public FilterRulesTest {
protected:
    FilterRulesListener makeListener() {
        return FilterRulesListener(
            handler,
            {
                .socketPath = socket,
                .checkPeer = [this](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> {
                    if (admits) return {};
                    return std::unexpected(platform::PeerRefusal{"not the filter"});
                },
                .makeQueue = [this](std::string label) { return queues.makeQueue(std::move(label)); },
                .logSink = sink,
            });
    }

    // The filter's side: sends `sent`, then fetches the rules, on one connection so the report is handled
    // first; gives the fetch's result.
    std::vector<Result> reportThenFetch(const FilterReport& sent) {
        // The check on this side admits whatever answers, so only the listener's own check can
        // refuse. Its log category is "filter", which keeps the client's lines out of
        // `filterLines`.
        platform::Connection connection(
            {socket,
             Protocol::interface,
             [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> { return {}; },
             {},
             {},
             platform::Logger(sink, "tests", "filter")},
            queues.makeQueue("filter"));
        std::vector<Result> replies;
        // A notification brings no reply, and its error is dropped here; a refused peer is noticed
        // through the result of the fetch that follows.
        connection.notify(Protocol::report, encodeJsonText(sent), [](platform::IpcError) {});
        connection.call(Protocol::currentRules, std::nullopt, 10s,
                        [&](Result result) { replies.push_back(std::move(result)); });
        // Both messages wait until the ready work is run here, and the connection is still alive
        // while it does.
        queues.runReady();
        return replies;
    }

    // Only runs the queues; the age of a report is measured on the harness's `clock`.
    platform::testing::ManualClock queues;
    // `folder` belongs to a base fixture, so it is ready when this initialiser reads it.
    std::filesystem::path socket =
        *platform::socketPath(FilterIdentity::rulesMachServiceName(), *platform::SystemRoot::at(folder.path()));
    bool admits = true;
    FilterReport report =
        FilterReport::capable(FilterReport::Outcome::applied, std::nullopt, 1, "2.0", std::nullopt, 0);
};

TEST_F(FilterRulesListenerTest, TheFilterFetchesItsRulesAndReports) {
    startPlain();
    auto listener = makeListener();
    ASSERT_TRUE(listener.start());

    const auto replies = reportThenFetch(report);
    ASSERT_EQ(replies.size(), 1U);
    ASSERT_TRUE(replies[0]);
    EXPECT_EQ(replies[0]->data, encodeJsonText(coordinator->filterRules()));
    // The age is 0 because running the queues does not move the handler's clock.
    EXPECT_EQ(handler->status(), (FilterStatus{report, 0}));

    // Listener and handler log under one category, so this single list shows the whole order: the
    // peer is accepted before anything is handled, and the report is logged before the fetch that
    // was sent after it.
    EXPECT_EQ(filterLines(LogLevel::notice),
              (std::vector<std::string>{
                  "listening on A1B2C3D4E5.com.example.mirelund.rules",
                  fmt::format("accepted the filter pid={} euid={}", ::getpid(), ::geteuid()),
                  "filter reported: applied, 1 rules, filter 2.0, -",
                  "filter asked: blocking, 1 domains",
              }));
}

TEST_F(FilterRulesListenerTest, APeerRefusedByTheCheckNeverReachesTheHandler) {
    admits = false;
    auto listener = makeListener();
    ASSERT_TRUE(listener.start());

    const auto replies = reportThenFetch(report);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_FALSE(replies[0]);
    // The report was sent ahead of the fetch, so a missing status shows that it was dropped too.
    EXPECT_EQ(handler->status(), std::nullopt);
    EXPECT_EQ(filterLines(LogLevel::notice),
              std::vector<std::string>{"listening on A1B2C3D4E5.com.example.mirelund.rules"});
}

} // namespace
} // namespace mirelund::daemon::testing
