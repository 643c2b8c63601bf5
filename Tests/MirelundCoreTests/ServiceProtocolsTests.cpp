/*
 * Pins the messages of two service protocols and then runs both over sockets, with a listener and
 * a connection built from the same interface declaration. Requests travel from the connection to
 * the listener's handler, and answers come back as data, an error object or neither. The queues on
 * both sides are made by one manual clock, and the results are examined only after that clock has
 * been advanced.
 */
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/ServiceProtocols.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/Listener.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelund {
namespace {

using namespace std::chrono_literals;
using platform::Answer;
using platform::Argument;
using platform::Method;

TEST(ServiceProtocols, DeclareEachMessageWithItsSelectorArgumentAndAnswer) {
    // The declared methods are copied into a vector so that their number, order and all three
    // parts are compared at once. Changing a selector or the kind of answer on one side alone
    // would stop the two sides from understanding each other.
    EXPECT_EQ(std::vector<Method>(MirelundDaemonProtocol::methods.begin(), MirelundDaemonProtocol::methods.end()),
              (std::vector<Method>{
                  {"currentSessionWithReply:", Argument::none, Answer::data},
                  {"startSessionWithRequest:reply:", Argument::data, Answer::dataAndError},
                  {"extendSessionWithRequest:reply:", Argument::data, Answer::dataAndError},
                  {"schedulesWithReply:", Argument::none, Answer::data},
                  {"saveSchedulesWithRequest:reply:", Argument::data, Answer::dataAndError},
                  {"healthCheckWithReply:", Argument::none, Answer::data},
              }));
    EXPECT_EQ(
        std::vector<Method>(MirelundFilterRulesProtocol::methods.begin(), MirelundFilterRulesProtocol::methods.end()),
        (std::vector<Method>{
            {"currentRulesWithReply:", Argument::none, Answer::data},
            {"report:", Argument::data, Answer::none},
        }));
}

// Both sides built from the declarations, over a real socket: a refusal crosses as the error object of its
// case with no blob and is read back into the same case, and a report is answered with nothing at all.
TEST(ServiceProtocols, ServeBothSidesFromOneDeclaration) {
    // Holds the socket paths. It is declared first and so destroyed last, after the listeners and
    // connections that use them.
    platform::testing::TempRoot root;
    platform::testing::ManualClock clock;
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    // An empty result means success, so both sides admit any peer and the test depends on the
    // messages alone.
    auto admit = [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> { return {}; };
    // Builds a listener and a connection on the same path with the same interface. Both are
    // returned so that the caller keeps them alive; a listener left inside this lambda would be
    // gone before the first call.
    auto make = [&](const platform::Interface& interface, std::string name,
                    platform::Listener::RequestHandler handler) {
        auto listener = platform::Listener::listen({
            root / name,
            interface,
            admit,
            [handler](const platform::PeerCredentials&) { return handler; },
            [&](std::string label) { return clock.makeQueue(std::move(label)); },
            platform::Logger(sink, "tests", "service"),
        });
        EXPECT_TRUE(listener);
        auto connection = std::make_unique<platform::Connection>(
            platform::Connection::Settings{root / name, interface, admit, [] {}, [] {},
                                           platform::Logger(sink, "tests", "caller")},
            clock.makeQueue("caller"));
        return std::pair(std::move(*listener), std::move(connection));
    };

    std::vector<platform::Blob> reports;
    auto [daemon, app] = make(MirelundDaemonProtocol::interface, "daemon", [](platform::Request request) {
        if (request.method == MirelundDaemonProtocol::startSession) {
            // The refusal is converted twice, from the DaemonError to an error object and from
            // that to the form sent over the socket. The check near the end reverses both steps.
            return request.reply.send(std::nullopt, toIpcError(asErrorObject(DaemonError::sessionAlreadyActive)));
        }
        // Other methods get an answer with neither data nor error, which is still a reply and has
        // to arrive as one.
        request.reply.send(std::nullopt);
    });
    auto [rules, filter] = make(MirelundFilterRulesProtocol::interface, "rules",
                                [&](platform::Request request) { reports.push_back(*request.data); });

    std::vector<std::expected<platform::ReplyContents, platform::IpcError>> replies;
    // Results are appended as they arrive, so the indexes used below rely on replies coming back
    // in the order of the calls.
    auto record = [&](auto result) { replies.push_back(std::move(result)); };
    app->call(MirelundDaemonProtocol::startSession, R"({"domains":["example.com"]})", 20s, record);
    app->call(MirelundDaemonProtocol::currentSession, std::nullopt, 10s, record);
    // A report has no reply to wait for; the callback is there only to fail the test if sending
    // goes wrong.
    filter->notify(MirelundFilterRulesProtocol::report, R"({"outcome":"applied"})",
                   [&](platform::IpcError error) { ADD_FAILURE() << error.description; });
    // An hour is well beyond the 20 and 10 seconds given to the two calls.
    clock.advance(1h);

    ASSERT_EQ(replies.size(), 2u);
    ASSERT_TRUE(replies[0] && replies[0]->error);
    EXPECT_EQ(replies[0]->data, std::nullopt);
    EXPECT_EQ(daemonErrorFrom(toErrorObject(*replies[0]->error)), DaemonError::sessionAlreadyActive);
    EXPECT_EQ(replies[1], (platform::ReplyContents{std::nullopt, std::nullopt}));
    EXPECT_EQ(reports, std::vector<platform::Blob>{R"({"outcome":"applied"})"});
    // Neither side may have logged anything, not even for the refusal, which is an ordinary
    // answer.
    EXPECT_TRUE(sink->messages().empty());
}

} // namespace
} // namespace mirelund
