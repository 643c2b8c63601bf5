/*
 * Calls the request handler directly, without a socket, and checks what each request answers,
 * which error a refusal carries and what gets logged. Answers are compared with the coordinator
 * that the handler itself works on, so a reply that strays from the real session or schedules
 * fails. Time moves only as a test sets the harness's clock, and failures are provoked by
 * replacing the hosts file or making the store refuse saves.
 */
#include "DaemonServiceTests/ControlServiceHarness.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"

#include <gtest/gtest.h>

namespace mirelund::daemon::testing {
namespace {

using platform::LogLevel;
using platform::ReplyContents;

// Each row pairs a blob that does not decode with the error its call must give. A start has two:
// text that is not JSON gives invalidDomain, while a request whose only fault is a duration of
// 1e400 or "an hour" gives durationOutOfRange.
TEST_F(ControlServiceTest, RequestsThatDoNotDecodeAreRefusedWithTheCallsOwnError) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop drive the three calls that take a blob.
        ReplyContents (DaemonRequestHandler::*call)(const platform::Blob&);
        const char* blob;
        DaemonError error;
        const char* line;
    };
    const Case cases[] = {
        {"start, not JSON", &DaemonRequestHandler::startSession, "not json", DaemonError::invalidDomain,
         "startSession: undecodable request"},
        {"start, a duration no double holds", &DaemonRequestHandler::startSession,
         R"({"domains":["example.com"],"duration":1e400})", DaemonError::durationOutOfRange,
         "startSession: undecodable request"},
        {"start, a duration that is no number", &DaemonRequestHandler::startSession,
         R"({"domains":["example.com"],"duration":"an hour"})", DaemonError::durationOutOfRange,
         "startSession: undecodable request"},
        {"extend, not JSON", &DaemonRequestHandler::extendSession, "not json", DaemonError::invalidExtension,
         "extendSession: undecodable request"},
        {"save, an object for a list", &DaemonRequestHandler::saveSchedules, R"({"schedules":[]})",
         DaemonError::invalidSchedule, "saveSchedules: undecodable request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list of error lines is compared below, so those of the row before must go
        // first.
        sink->clear();
        const auto reply = ((*handler).*c.call)(c.blob);
        EXPECT_FALSE(reply.data);
        EXPECT_EQ(refusal(reply), c.error);
        EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{c.line});
    }
    EXPECT_FALSE(coordinator->current());
}

TEST_F(ControlServiceTest, AStartAnswersTheNewSessionAndASecondIsRefusedByName) {
    const auto request = encodeJsonText(StartSessionRequest{{"example.com"}, 3'600, std::nullopt, {}});
    const auto started = handler->startSession(request);
    ASSERT_TRUE(started.data);
    EXPECT_FALSE(started.error);
    EXPECT_EQ(decodeJsonText<SessionState>(*started.data).value(), coordinator->current().value());
    // The whole reply is compared: asking for the session gives the same contents as the start
    // that made it.
    EXPECT_EQ(handler->currentSession(), started);

    const auto again = handler->startSession(request);
    EXPECT_FALSE(again.data);
    EXPECT_EQ(refusal(again), DaemonError::sessionAlreadyActive);
    EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{"startSession refused: sessionAlreadyActive"});
}

// The answer is kept between changes of the session; each change, by any step, is answered from then on.
TEST_F(ControlServiceTest, TheSessionAnsweredFollowsEveryChangeOfIt) {
    const auto asked = [this] {
        const auto reply = handler->currentSession();
        EXPECT_FALSE(reply.error);
        // A reply with neither error nor data is how the absence of a session is answered, and it
        // becomes nullopt here.
        return reply.data ? std::optional(decodeJsonText<SessionState>(*reply.data).value()) : std::nullopt;
    };
    EXPECT_EQ(asked(), std::nullopt);
    startPlain(600);
    EXPECT_EQ(asked(), coordinator->current());
    ASSERT_EQ(tickAfter(15).kind, Outcome::Kind::running);
    EXPECT_EQ(asked(), coordinator->current());
    EXPECT_EQ(asked()->consumed, 15);
    // With 15 of the 600 seconds already consumed, another 600 carry the session past its end.
    ASSERT_EQ(tickAfter(600).kind, Outcome::Kind::ended);
    EXPECT_EQ(asked(), std::nullopt);
}

TEST_F(ControlServiceTest, FailuresThatAreNotRefusalsCrossAsTheCallsStandInError) {
    // One byte past the read limit makes reading the hosts file fail.
    platform::testing::writeSparseFile(hostsPath,
                                       defaultReadLimit + 1); // unreadable: a missing or odd one is written anew
    const auto started = handler->startSession(encodeJsonText(StartSessionRequest{{"example.com"}, 3'600, {}, {}}));
    EXPECT_FALSE(started.data);
    // The client gets one fixed error for the call although the trouble lay in reading the file;
    // the log line says "failed" where a refusal says "refused".
    EXPECT_EQ(refusal(started), DaemonError::hostsWriteFailed);
    const auto lines = logged(LogLevel::error);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("startSession failed: ")) << lines.back();

    // A readable hosts file is put back so that the next start succeeds.
    std::filesystem::remove(hostsPath);
    platform::testing::writeFile(hostsPath, std::string(kBaseHosts));
    const auto session = startPlain();
    // The duration is the running session's own and only the id is foreign, so the refusal means
    // that the session named is not the one running.
    const auto wrongSession = encodeJsonText(ExtendSessionRequest{Uuid::random(), session.totalDuration, 600});
    EXPECT_EQ(refusal(handler->extendSession(wrongSession)), DaemonError::noRunningSession);
}

TEST_F(ControlServiceTest, SavedSchedulesAreAnsweredAsTheStoreReadsThemBack) {
    // An empty list is a valid set of schedules to save, not an undecodable request.
    const auto saved = handler->saveSchedules("[]");
    EXPECT_FALSE(saved.error);
    ASSERT_TRUE(saved.data);
    EXPECT_EQ(decodeJsonText<ScheduleSet>(*saved.data), coordinator->scheduleSet().value());
    EXPECT_EQ(handler->schedules(), saved);
}

TEST_F(ControlServiceTest, EveryCallMovesTheLastRequestOnTheMonotonicClock) {
    const double made = clock.continuous();
    EXPECT_EQ(handler->lastRequest(), made);

    clock.advance(90);
    // The wall clock set back a day must not make the daemon look idle or young.
    clock.setWallClock(clock.wallClock() - 86'400);
    // With no session the reply is wholly empty, yet the call still counts as a request, as the
    // next line shows.
    EXPECT_EQ(handler->currentSession(), ReplyContents{});
    EXPECT_EQ(handler->lastRequest(), made + 90);

    clock.advance(30);
    const auto health = decodeJsonText<DaemonHealth>(*handler->healthCheck().data);
    ASSERT_TRUE(health);
    // 90 and 30 seconds on the monotonic clock; the day taken off the wall clock leaves no trace.
    // The health check is itself a request, so the last request moves to the same moment.
    EXPECT_EQ(health->uptime, 120);
    EXPECT_EQ(handler->lastRequest(), made + 120);
}

TEST_F(ControlServiceTest, HealthReportsEachSourceAndOmitsWhatIsNotYetKnown) {
    // The raw text is searched because the keys must be absent, not merely decode to nothing.
    const auto text = *handler->healthCheck().data;
    EXPECT_EQ(text.find("\"filter\""), std::string::npos);
    EXPECT_EQ(text.find("\"breakCut\""), std::string::npos);
    // Fields not named here must come back at their defaults.
    EXPECT_EQ(decodeJsonText<DaemonHealth>(text), (DaemonHealth{.version = "1.4.0",
                                                                .build = "212",
                                                                .uid = static_cast<std::uint32_t>(::getuid()),
                                                                .canManageBlock = true}));
    EXPECT_EQ(logged(LogLevel::debug).back(), fmt::format("healthCheck uid={}", ::getuid()));

    startPlain();
    // The handler reads this member through a callback, so a value set after the handler was made
    // still shows.
    filterStatus = FilterStatus{};
    const auto running = decodeJsonText<DaemonHealth>(*handler->healthCheck().data);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->hasActiveSession);
    EXPECT_EQ(running->filter, filterStatus);
}

TEST_F(ControlServiceTest, CanManageBlockNeedsAReadableHostsFileAndNoStuckBlock) {
    // Asks for a new health report at each use, so each expectation sees the state of that moment.
    const auto canManage = [&] { return decodeJsonText<DaemonHealth>(*handler->healthCheck().data)->canManageBlock; };
    EXPECT_TRUE(canManage());

    platform::testing::writeSparseFile(hostsPath,
                                       defaultReadLimit + 1); // unreadable: a missing or odd one is written anew
    const auto unreadable = decodeJsonText<DaemonHealth>(*handler->healthCheck().data);
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->canManageBlock);
    // The unreadable file turns the flag off without costing the client the rest of the report.
    EXPECT_EQ(unreadable->version, "1.4.0");

    std::filesystem::remove(hostsPath);
    platform::testing::writeFile(hostsPath, std::string(kBaseHosts));
    EXPECT_TRUE(canManage());

    // A launch whose write failed once manages the block again as soon as it is made again.
    startPlain();
    restartDaemon();
    // The old handler was bound to the coordinator as it stood when the handler was made, so a new
    // one is needed after the restart.
    handler = makeHandler();
    store.refusesSaves = true;
    (void)coordinator->reconcileOnLaunch();
    EXPECT_FALSE(canManage());
    // Once saves are accepted again, the next tick is enough to bring the flag back; no further
    // launch is needed.
    store.refusesSaves = false;
    clock.advance(15);
    (void)coordinator->tick();
    EXPECT_TRUE(canManage());
}

} // namespace
} // namespace mirelund::daemon::testing
