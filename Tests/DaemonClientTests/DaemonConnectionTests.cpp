/*
 * Follows a daemon connection through opening, loss, deliberate closing and destruction, using a
 * fake daemon on a virtual clock. Health checks serve as the requests that open it, and the
 * generation number, the accepted count, the reported states and the log show what happened.
 * Events of a connection are delivered only when the clock advances, so a test can close or
 * destroy it while such events are still pending.
 */
#include "DaemonClient/DaemonConnection.h"
#include "FakeDaemon.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using platform::testing::TaskProbe;
using testing::FakeDaemon;

const std::string kConnecting = "connecting to com.example.mirelund.daemon";

// Runs one health check to its end and says whether it was answered.
bool checkHealth(FakeDaemon& daemon, DaemonConnection& connection) {
    TaskProbe probe(daemon.main, connection.healthCheck());
    daemon.clock.advance(1s);
    // Three things must hold: the coroutine ended, it produced a result, and that result is an
    // answer, not an error. A refused request also ends, so the first two would not be enough.
    return probe.ended() && probe.value() && probe.value()->has_value();
}

// The handler stores a pointer to this object, so the object has to stay in place for as long as
// states can be reported to it.
struct Observed {
    std::vector<DaemonConnectionState> reports;
    void watch(DaemonConnection& connection) {
        connection.setOnStateChange([this](const DaemonConnectionState& state) { reports.push_back(state); });
    }
};

class DaemonConnectionTest : public ::testing::Test {
protected:
    FakeDaemon daemon;
    Observed observed;

    void SetUp() override {
        daemon.answers["healthCheckWithReply:"] = {encodeJsonText(DaemonHealth{"1.0", "7", 0, false, 5, true})};
    }
};

TEST_F(DaemonConnectionTest, OpensOneConnectionOnlyWhenARequestNeedsIt) {
    DaemonConnection connection(daemon.settings());
    // A full second passes without a request, so a connection opened in the background would be
    // noticed here.
    daemon.clock.advance(1s);
    EXPECT_EQ(connection.generation(), 0);
    EXPECT_EQ(daemon.accepted, 0);

    EXPECT_TRUE(checkHealth(daemon, connection));
    EXPECT_TRUE(checkHealth(daemon, connection));
    EXPECT_EQ(connection.generation(), 1);
    EXPECT_EQ(daemon.accepted, 1);
    EXPECT_EQ(daemon.log(LogLevel::notice), std::vector<std::string>{kConnecting});
}

// How a connection in use is lost; afterwards the daemon is listening and admitted again.
struct Loss {
    const char* name;
    std::function<void(FakeDaemon&, DaemonConnection&)> lose;
    // The one state the handler must receive; level and logged name the last line written at that
    // log level.
    DaemonConnectionState report;
    LogLevel level;
    std::string logged;
};

TEST_F(DaemonConnectionTest, ALostConnectionIsForgottenReportedAndOpenedAfreshByTheNextRequest) {
    const Loss losses[] = {
        {"the daemon ends",
         [](FakeDaemon& d, DaemonConnection& connection) {
             ASSERT_TRUE(checkHealth(d, connection));
             // The clock moves between dropping the listener and listening again, so the
             // connection notices the loss before the daemon is back.
             d.listener.reset();
             d.clock.advance(1s);
             d.listen();
         },
         {DaemonConnectionState::Kind::disconnected, {}},
         LogLevel::notice,
         "interrupted — daemon died; will reconnect on next call"},
        {"the peer fails the check",
         [](FakeDaemon& d, DaemonConnection& connection) {
             // With the peer not admitted, the very first request fails. Admission is restored
             // before returning, so the next request can succeed.
             d.appAdmitsPeer = false;
             EXPECT_FALSE(checkHealth(d, connection));
             d.appAdmitsPeer = true;
         },
         {DaemonConnectionState::Kind::failed, "Could not reach the background component."},
         LogLevel::error,
         "invalidated — unknown service name, or our signature was rejected"},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        // Each case gets its own daemon, because the log and the count of connecting lines must
        // start from zero; only the prepared answers are copied.
        FakeDaemon d;
        d.answers = daemon.answers;
        DaemonConnection connection(d.settings());
        Observed seen;
        seen.watch(connection);
        loss.lose(d, connection);
        d.clock.advance(1s);
        EXPECT_EQ(seen.reports, std::vector<DaemonConnectionState>{loss.report});
        ASSERT_FALSE(d.log(loss.level).empty());
        EXPECT_EQ(d.log(loss.level).back(), loss.logged);

        EXPECT_TRUE(checkHealth(d, connection));
        // A loss does not raise the number: the first opening made it 1 and the reopening 2. A
        // call to disconnect does raise it, as the next test shows.
        EXPECT_EQ(connection.generation(), 2);
        const auto notices = d.log(LogLevel::notice);
        // Counts only the connecting lines, since the notice log may also hold the interruption
        // line.
        EXPECT_EQ(std::count(notices.begin(), notices.end(), kConnecting), 2);
    }
}

TEST_F(DaemonConnectionTest, DisconnectingIsSilentAndTheClosedConnectionsReportsAreStale) {
    DaemonConnection connection(daemon.settings());
    observed.watch(connection);
    // Nothing is open yet, so closing changes nothing and the number stays 0.
    connection.disconnect();
    EXPECT_EQ(connection.generation(), 0);

    ASSERT_TRUE(checkHealth(daemon, connection));
    connection.disconnect();
    // Opening raised it to 1 and closing to 2, so anything the closed connection reports later
    // belongs to an older number.
    EXPECT_EQ(connection.generation(), 2);
    // Reconnects before the clock moves, so the old connection's closing is still on its way when
    // the new one starts. It must neither be reported nor take down the new connection: the number
    // stays 3 through the next check, with just two connections accepted.
    connection.connect();
    daemon.clock.advance(1s);
    EXPECT_EQ(connection.generation(), 3);
    EXPECT_TRUE(observed.reports.empty());
    EXPECT_TRUE(checkHealth(daemon, connection));
    EXPECT_EQ(connection.generation(), 3);
    EXPECT_EQ(daemon.accepted, 2);
}

TEST_F(DaemonConnectionTest, AReleasedConnectionIsNotReachedByItsLateHandlers) {
    Observed seen;
    {
        DaemonConnection connection(daemon.settings());
        seen.watch(connection);
        ASSERT_TRUE(checkHealth(daemon, connection));
        // The daemon goes away and the connection is destroyed with no clock movement in between.
        // The loss is thus handled only by the advance below, when the connection no longer exists
        // but the observer still does.
        daemon.listener.reset();
    }
    daemon.clock.advance(1s);
    EXPECT_TRUE(seen.reports.empty());
}

} // namespace
} // namespace mirelund::app
