/*
 * Puts the session and schedule clients in front of a fake daemon and checks how many connections
 * they open and what they answer. Live clients connect on their first request and each keeps a
 * separate connection, while the test and preview forms answer without connecting at all, which
 * the accepted count proves. The finished helpers start a request on the daemon's main queue and
 * move its clock on, because replies arrive only as that clock advances.
 */
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "FakeDaemon.h"
#include "MirelundCore/Coding/Json.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::testing::TaskProbe;
using testing::FakeDaemon;

// One virtual second is enough for the request and its reply to pass through. If no value came,
// the expectation fails but a default T is returned so the test can go on, which is why T must be
// default constructible.
template <class T>
T finished(FakeDaemon& daemon, boost::asio::awaitable<T> task) {
    TaskProbe probe(daemon.main, std::move(task));
    daemon.clock.advance(1s);
    EXPECT_TRUE(probe.ended() && probe.value());
    return probe.value() ? *probe.value() : T{};
}

// Chosen over the template for tasks without a result, since the template could not return a T{}
// of type void.
void finished(FakeDaemon& daemon, boost::asio::awaitable<void> task) {
    TaskProbe probe(daemon.main, std::move(task));
    daemon.clock.advance(1s);
    EXPECT_TRUE(probe.ended() && probe.value());
}

// A successful answer that holds no session, as opposed to an error; comparing with it checks both
// levels at once.
const DaemonResult<std::optional<SessionState>> kNoSession{std::nullopt};

TEST(DaemonClients, EachLiveClientKeepsOneConnectionOfItsOwn) {
    FakeDaemon daemon;
    daemon.answers["healthCheckWithReply:"] = {encodeJsonText(DaemonHealth{"1.0", "7", 0, false, 5, true})};
    // An empty reply to this request is read as "no session", which the comparison with kNoSession
    // confirms.
    daemon.answers["currentSessionWithReply:"] = {};
    auto session = DaemonSessionClient::live(daemon.settings());
    auto schedules = DaemonScheduleClient::live(daemon.settings());
    EXPECT_EQ(daemon.accepted, 0) << "nothing opens before the first request";

    EXPECT_TRUE(finished(daemon, session.healthCheck()));
    EXPECT_EQ(finished(daemon, session.currentSession()), kNoSession);
    EXPECT_EQ(daemon.accepted, 1);

    // A schedule request in flight on the second connection outlives dropping the session's.
    TaskProbe stored(daemon.main, schedules.schedules());
    daemon.clock.advance(1s);
    EXPECT_EQ(daemon.accepted, 2);
    // No answer was set up for the schedule request, so the fake daemon holds it and the test
    // decides when to reply. That keeps the request in flight while the session client
    // disconnects.
    ASSERT_EQ(daemon.held.size(), 1u);
    finished(daemon, session.disconnect());
    daemon.held.front().reply.send(encodeJsonText(ScheduleSet{}));
    daemon.clock.advance(1s);
    ASSERT_TRUE(stored.ended() && stored.value());
    EXPECT_EQ(*stored.value(), DaemonResult<ScheduleSet>(ScheduleSet{}));

    EXPECT_TRUE(finished(daemon, session.healthCheck())) << "the session client opens a new connection";
    // One for the session, one for the schedules, and one for the session again after its
    // disconnect.
    EXPECT_EQ(daemon.accepted, 3);
}

TEST(DaemonClients, TestFormsAnswerQuietlyOrReportWhatNobodySupplied) {
    FakeDaemon daemon;
    std::vector<std::string> issues;
    auto session = DaemonSessionClient::test([&](std::string_view issue) { issues.emplace_back(issue); });
    auto schedules = DaemonScheduleClient::test([&](std::string_view issue) { issues.emplace_back(issue); });

    EXPECT_EQ(finished(daemon, session.currentSession()), kNoSession);
    EXPECT_EQ(finished(daemon, schedules.schedules()), DaemonResult<ScheduleSet>(ScheduleSet{}));
    finished(daemon, session.disconnect());
    EXPECT_TRUE(issues.empty());

    // An operation nobody supplied does two things: it returns an error naming the operation, so
    // the caller can carry on, and it reports the same name to the callback. The quiet calls above
    // must leave the issues empty first.
    EXPECT_EQ(finished(daemon, session.startSession({"example.com"}, 1500, std::nullopt, {})),
              DaemonResult<std::optional<SessionState>>(
                  std::unexpected(DaemonRequestError(UnimplementedOperation{"DaemonSessionClient.startSession"}))));
    EXPECT_EQ(finished(daemon, schedules.saveSchedules({})),
              DaemonResult<ScheduleSet>(
                  std::unexpected(DaemonRequestError(UnimplementedOperation{"DaemonScheduleClient.saveSchedules"}))));
    EXPECT_EQ(issues, (std::vector<std::string>{"Unimplemented: 'DaemonSessionClient.startSession'",
                                                "Unimplemented: 'DaemonScheduleClient.saveSchedules'"}));
    EXPECT_EQ(daemon.accepted, 0);
}

TEST(DaemonClients, PreviewsAnswerWithoutADaemon) {
    FakeDaemon daemon;
    auto session = DaemonSessionClient::preview();
    auto schedules = DaemonScheduleClient::preview();
    std::vector<Schedule> saved(2);
    saved[0].name = "Mornings";
    saved[1].name = "Evenings";

    EXPECT_EQ(finished(daemon, session.healthCheck()),
              DaemonResult<DaemonHealth>(DaemonHealth{"0.2.0", "12", 0, false, 61, true}));
    EXPECT_EQ(finished(daemon, session.startSession({"example.com"}, 1500, std::nullopt, {})), kNoSession);
    // The preview returns the schedules it was handed, so both names must come back in the set.
    // Starting a session, by contrast, still answers that there is none.
    EXPECT_EQ(finished(daemon, schedules.saveSchedules(saved)),
              DaemonResult<ScheduleSet>(ScheduleSet{5, saved, {}, {}}));
    EXPECT_EQ(daemon.accepted, 0);
}

} // namespace
} // namespace mirelund::app
