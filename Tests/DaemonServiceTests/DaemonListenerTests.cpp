/*
 * Drives a daemon listener through a client connection over a socket in the test's temporary
 * folder, with both ends on queues of one manual clock that `call` runs by hand. One test lets the
 * peer in and follows its requests to the harness's handler; the other turns it away and shows
 * that the handler's last-request time does not move. The peer check reads `admits` when it runs,
 * so a test sets it before it calls.
 */
#include "DaemonServiceTests/ControlServiceHarness.h"

#include "DaemonService/DaemonListener.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/Identities.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

namespace mirelund::daemon::testing {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using Result = std::expected<platform::ReplyContents, platform::IpcError>;

class DaemonListenerTest : public ControlServiceTest {
protected:
    DaemonListener makeListener() {
        return DaemonListener(
            handler,
            {
                .socketPath = socket,
                .checkPeer = [this](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> {
                    if (admits) return {};
                    return std::unexpected(platform::PeerRefusal{"not the app"});
                },
                .makeQueue = [this](std::string label) { return queues.makeQueue(std::move(label)); },
                .logSink = sink,
            });
    }

    // Gives the results delivered while the ready work ran, so callers check the size before they
    // read one: no result and a doubled result both show there. The check on the caller's side
    // admits whatever answers, which leaves the listener's check alone to decide.
    std::vector<Result> call(const platform::Method& method, std::optional<platform::Blob> argument) {
        platform::Connection connection(
            {socket,
             MirelundDaemonProtocol::interface,
             [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> { return {}; },
             {},
             {},
             platform::Logger(sink, "tests", "caller")},
            queues.makeQueue("caller"));
        std::vector<Result> replies;
        connection.call(method, std::move(argument), 10s, [&](Result result) { replies.push_back(std::move(result)); });
        queues.runReady();
        return replies;
    }

    // Separate from `clock`: this one runs the queues, while the handler takes its times from the
    // harness's clock.
    platform::testing::ManualClock queues;
    // `folder` belongs to a base fixture, so it exists before this initialiser reads it.
    std::filesystem::path socket =
        *platform::socketPath(DaemonIdentity::machServiceName, *platform::SystemRoot::at(folder.path()));
    bool admits = true;
};

TEST_F(DaemonListenerTest, AnAdmittedPeerIsAnsweredByTheHandler) {
    auto listener = makeListener();
    ASSERT_TRUE(listener.start());
    clock.advance(5);

    const auto replies = call(MirelundDaemonProtocol::healthCheck, std::nullopt);
    ASSERT_EQ(replies.size(), 1U);
    ASSERT_TRUE(replies[0] && replies[0]->data);
    // The handler was made with the fixture, before the clock moved 5 seconds.
    EXPECT_EQ(decodeJsonText<DaemonHealth>(*replies[0]->data)->uptime, 5);
    EXPECT_EQ(handler->lastRequest(), clock.continuous());

    const auto start = call(MirelundDaemonProtocol::startSession, "not json");
    ASSERT_EQ(start.size(), 1U);
    ASSERT_TRUE(start[0]);
    // A request that the handler refuses is still a delivered reply: the result has a value, and
    // the error is inside it.
    EXPECT_EQ(refusal(*start[0]), DaemonError::invalidDomain);

    const auto lines = logged(LogLevel::notice);
    EXPECT_EQ(lines.front(), "listening on com.example.mirelund.daemon");
    // Client and listener share this process, so the peer's credentials are the test's own.
    EXPECT_EQ(lines.at(1), fmt::format("accepted connection pid={} euid={}", ::getpid(), ::geteuid()));
}

TEST_F(DaemonListenerTest, ARefusedPeerIsNeverServed) {
    admits = false;
    auto listener = makeListener();
    ASSERT_TRUE(listener.start());
    const double before = handler->lastRequest();
    clock.advance(5);

    const auto replies = call(MirelundDaemonProtocol::currentSession, std::nullopt);
    ASSERT_EQ(replies.size(), 1U);
    // Unlike a handler's refusal, this is a failed result with no reply contents in it.
    EXPECT_FALSE(replies[0]);
    EXPECT_EQ(handler->lastRequest(), before);
    EXPECT_EQ(logged(LogLevel::notice), std::vector<std::string>{"listening on com.example.mirelund.daemon"});
}

} // namespace
} // namespace mirelund::daemon::testing
