/*
 * Runs a DaemonConnection against the FakeDaemon over a socket, both on one virtual clock, and
 * checks what a request ends with and what the daemon received. The table test scripts an answer
 * for a selector, sends the request and flattens the typed result into an Outcome, so that results
 * of different types compare alike. The later tests make encoding or the peer check fail, leave a
 * request held, or cancel the caller. Work moves on only when a test advances the clock, so a
 * probe is read after an advance.
 */
#include "DaemonClient/DaemonConnection.h"
#include "FakeDaemon.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::IpcError;
using platform::testing::TaskProbe;
using testing::FakeDaemon;
using Kind = DaemonConnectionError::Kind;

// The lambda lets a few fields be set while the others keep their defaults. The id is dereferenced
// without a check, so its text has to stay a valid UUID.
const SessionState kSession = [] {
    SessionState session;
    session.id = *Uuid::parse("6F1C7A5E-2B43-4C2D-9E5A-3D0B1F4C8A21");
    session.domains = {"example.com"};
    session.totalDuration = 1500;
    return session;
}();
const DaemonHealth kHealth{"1.0", "7", 0, true, 61, true};
const ScheduleSet kSchedules{};
// The domain and the code decide how this is read: code 1 is expected to come out as
// DaemonError::sessionAlreadyActive, while code 99 in the same domain stays a plain ErrorObject.
const IpcError kAlreadyActive{"com.example.mirelund.daemon.error", 1, "A session is already running."};

// What one request ended with, in a form the table can compare: the value's JSON, or the error.
struct Outcome {
    // The helpers below fill in exactly one of the two fields. A successful answer without a
    // session is still a value, the text "no value".
    std::optional<std::string> value;
    std::optional<DaemonRequestError> error;

    bool operator==(const Outcome&) const = default;
};

// Overload resolution prefers this form for an optional, since it is the more specialised
// template. An empty optional therefore becomes "no value" and does not reach the encoder as a
// whole.
template <class T>
std::string show(const std::optional<T>& value) {
    return value ? encodeJsonText(*value) : "no value";
}
template <class T>
std::string show(const T& value) {
    return encodeJsonText(value);
}

// A probe that is still waiting or was cancelled gives a text that equals no expected JSON. The
// comparison then fails with a readable message, where dereferencing the empty value would be
// undefined.
template <class T>
Outcome outcome(const TaskProbe<DaemonResult<T>>& probe) {
    if (!probe.ended() || !probe.value()) return {"did not end with a value", std::nullopt};
    // There are two layers to open: the probe's value is there once the task has returned, and the
    // DaemonResult inside it holds the value or the error.
    const auto& result = *probe.value();
    if (!result) return {std::nullopt, result.error()};
    return {show(*result), std::nullopt};
}

Outcome value(std::string json) { return {std::move(json), std::nullopt}; }
Outcome error(DaemonRequestError error) { return {std::nullopt, std::move(error)}; }
Outcome failed(Kind kind) { return error(DaemonConnectionError{kind}); }

using Request = std::function<Outcome(FakeDaemon&, DaemonConnection&)>;

// Starts the request and gives it one virtual second, enough for a scripted answer and far below
// the 10 seconds after which a health check gives up. A request the daemon holds would still be
// waiting and show as "did not end with a value".
template <class T>
Outcome run(FakeDaemon& daemon, boost::asio::awaitable<DaemonResult<T>> request) {
    TaskProbe probe(daemon.main, std::move(request));
    daemon.clock.advance(1s);
    return outcome(probe);
}

// Turning the result into an Outcome inside the lambda hides its type, so requests with different
// results fit into one std::function and one table.
const Request askHealth = [](FakeDaemon& d, DaemonConnection& c) { return run(d, c.healthCheck()); };
const Request askSession = [](FakeDaemon& d, DaemonConnection& c) { return run(d, c.currentSession()); };
const Request askStart = [](FakeDaemon& d, DaemonConnection& c) {
    return run(d, c.startSession({"example.com"}, 1500, std::nullopt, {}));
};
const Request askSchedules = [](FakeDaemon& d, DaemonConnection& c) { return run(d, c.schedules()); };

// `selector` has to be the one that `request` really sends. With another, the daemon would find no
// answer, hold the request, and the case would fail as not ended.
struct ReplyCase {
    const char* name;
    const char* selector;
    FakeDaemon::Answer answer;
    Request request;
    Outcome expected;
};

TEST(DaemonRequests, RepliesAreReadIntoValuesOrTheExactFailure) {
    // What an empty reply means depends on the request: a failure for health and schedules, but a
    // proper "no value" for the current session. Unreadable health keeps the decoder's error with
    // its path, while the other requests reduce it to unreadableReply. Where an error comes beside
    // a blob, the error wins.
    const ReplyCase cases[] = {
        {"health", "healthCheckWithReply:", {encodeJsonText(kHealth)}, askHealth, value(encodeJsonText(kHealth))},
        {"health without a blob", "healthCheckWithReply:", {}, askHealth, failed(Kind::emptyReply)},
        {"health that is no health record",
         "healthCheckWithReply:",
         {R"({"version":3})"},
         askHealth,
         error(DecodeError{"expected string", "version"})},
        {"a session",
         "currentSessionWithReply:",
         {encodeJsonText(kSession)},
         askSession,
         value(encodeJsonText(kSession))},
        {"no session", "currentSessionWithReply:", {}, askSession, value("no value")},
        {"a session answer that is no session",
         "currentSessionWithReply:",
         {R"({"id":"nope"})"},
         askSession,
         failed(Kind::unreadableReply)},
        {"a start answered with a session",
         "startSessionWithRequest:reply:",
         {encodeJsonText(kSession)},
         askStart,
         value(encodeJsonText(kSession))},
        {"a start answered with garbage",
         "startSessionWithRequest:reply:",
         {"{"},
         askStart,
         failed(Kind::unreadableReply)},
        {"a refusal of a known code, even beside a blob",
         "startSessionWithRequest:reply:",
         {encodeJsonText(kSession), kAlreadyActive},
         askStart,
         error(DaemonError::sessionAlreadyActive)},
        {"a daemon error of an unknown code",
         "startSessionWithRequest:reply:",
         {std::nullopt, IpcError{"com.example.mirelund.daemon.error", 99, "new"}},
         askStart,
         error(ErrorObject{"com.example.mirelund.daemon.error", 99, "new"})},
        {"schedules",
         "schedulesWithReply:",
         {encodeJsonText(kSchedules)},
         askSchedules,
         value(encodeJsonText(kSchedules))},
        {"schedules without a blob", "schedulesWithReply:", {}, askSchedules, failed(Kind::emptyReply)},
        {"schedules that are no schedule set",
         "schedulesWithReply:",
         {"[]"},
         askSchedules,
         failed(Kind::unreadableReply)},
    };
    // A daemon and a connection of its own for every case keep answers and open connections from
    // carrying over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon;
        daemon.answers[c.selector] = c.answer;
        DaemonConnection connection(daemon.settings());
        EXPECT_EQ(c.request(daemon, connection), c.expected);
    }
}

// The answers only let the calls succeed; what counts is the JSON that reached the daemon.
TEST(DaemonRequests, ChangesCarryTheirRecordAsJson) {
    FakeDaemon daemon;
    daemon.answers["startSessionWithRequest:reply:"] = {encodeJsonText(kSession)};
    daemon.answers["extendSessionWithRequest:reply:"] = {encodeJsonText(kSession)};
    daemon.answers["saveSchedulesWithRequest:reply:"] = {encodeJsonText(kSchedules)};
    DaemonConnection connection(daemon.settings());
    const BreakPattern breaks{1500, 300};
    const std::vector<AppRule> apps{{"com.example.chat", "ABCDE12345", "Chat"}};
    const ExtendSessionRequest extension{kSession.id, 1500, 600};
    // One schedule with default fields is enough. The request is expected to carry the bare array,
    // although the reply to it is a ScheduleSet.
    const std::vector<Schedule> saved(1);

    EXPECT_TRUE(run(daemon, connection.startSession({"example.com"}, 3000, breaks, apps)).value);
    EXPECT_TRUE(run(daemon, connection.extendSession(extension)).value);
    EXPECT_TRUE(run(daemon, connection.saveSchedules(saved)).value);
    // Comparing the whole list also shows that each call sent exactly one request, and that they
    // arrived in the order of the calls.
    EXPECT_EQ(daemon.received, (std::vector<FakeDaemon::Received>{
                                   {"startSessionWithRequest:reply:",
                                    encodeJsonText(StartSessionRequest{{"example.com"}, 3000, breaks, apps})},
                                   {"extendSessionWithRequest:reply:", encodeJsonText(extension)},
                                   {"saveSchedulesWithRequest:reply:", encodeJsonText(saved)},
                               }));
}

// JSON has no form for NaN, so encoding the duration fails and the error names that field.
TEST(DaemonRequests, ARequestWithoutJsonFormFailsBeforeAnythingIsOpened) {
    FakeDaemon daemon;
    DaemonConnection connection(daemon.settings());
    const auto result = run(
        daemon, connection.startSession({"example.com"}, std::numeric_limits<double>::quiet_NaN(), std::nullopt, {}));
    EXPECT_EQ(result, error(EncodeError{"duration"}));
    // Both ends are checked: the connection's generation is still 0 and the listener has asked for
    // no handler, so encoding comes before connecting.
    EXPECT_EQ(connection.generation(), 0);
    EXPECT_EQ(daemon.accepted, 0);
}

// The flag makes the application's own check in FakeDaemon::settings turn the daemon away. No
// answer is scripted, so a request that got through would appear in `received` and stay held.
TEST(DaemonRequests, APeerThatFailsTheCheckIsRefused) {
    FakeDaemon daemon;
    daemon.appAdmitsPeer = false;
    DaemonConnection connection(daemon.settings());
    EXPECT_EQ(askHealth(daemon, connection), failed(Kind::refused));
    EXPECT_TRUE(daemon.received.empty());
}

TEST(DaemonRequests, ADaemonThatEndsWhileARequestWaitsFailsItWithTheTransportsError) {
    FakeDaemon daemon;
    DaemonConnection connection(daemon.settings());
    TaskProbe probe(daemon.main, connection.currentSession());
    daemon.clock.advance(1s);
    // The request has to be waiting at the daemon before the daemon goes away; otherwise the test
    // would cover a failed connect instead.
    ASSERT_EQ(daemon.held.size(), 1u);
    // Dropping the held request destroys its reply unsent, and dropping the listener ends the
    // service. The client learns of it during the next advance.
    daemon.held.clear();
    daemon.listener.reset();
    daemon.clock.advance(1s);
    // The value and then its error are dereferenced below, so each layer is asserted first.
    ASSERT_TRUE(probe.ended() && probe.value());
    ASSERT_FALSE(*probe.value());
    const auto* object = std::get_if<ErrorObject>(&probe.value()->error());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->domain, "com.example.mirelund.platform.ipc");
    // Two codes pass, because the test does not fix whether the client first notices the closed
    // connection or the reply that can no longer come.
    EXPECT_TRUE(object->code == static_cast<std::int64_t>(platform::IpcErrorCode::interrupted) ||
                object->code == static_cast<std::int64_t>(platform::IpcErrorCode::unanswered))
        << object->description;
}

TEST(DaemonRequests, TheDeadlineSettlesARequestAndALateReplyChangesNothing) {
    FakeDaemon daemon;
    DaemonConnection connection(daemon.settings());
    TaskProbe slowHealth(daemon.main, connection.healthCheck());
    TaskProbe slowStart(daemon.main, connection.startSession({"example.com"}, 1500, std::nullopt, {}));
    // Stops 100 ms short of the health check's 10 seconds, so that the two checks around the next
    // advance pin the deadline from both sides.
    daemon.clock.advance(9900ms);
    EXPECT_FALSE(slowHealth.ended());
    daemon.clock.advance(100ms);
    ASSERT_EQ(outcome(slowHealth), error(DaemonConnectionError::timedOut(10s)));
    EXPECT_EQ(DaemonConnectionError::timedOut(10s).description(),
              "The background component didn't answer within 10 seconds.");

    // The deadline settled the caller alone: the daemon still holds both requests, health first as
    // it was sent first, and can reply late.
    ASSERT_EQ(daemon.held.size(), 2u);
    daemon.held[0].reply.send(encodeJsonText(kHealth));
    // This brings the time to 15 seconds, past the health check's 10 but short of the start's 20.
    // The late health reply must not replace the timeout, and the start must still be waiting.
    daemon.clock.advance(5s);
    EXPECT_EQ(outcome(slowHealth), error(DaemonConnectionError::timedOut(10s)));
    EXPECT_FALSE(slowStart.ended()) << "the other request keeps its own, longer deadline";
    daemon.held[1].reply.send(encodeJsonText(kSession));
    daemon.clock.advance(1s);
    EXPECT_EQ(outcome(slowStart), value(encodeJsonText(kSession)));
}

TEST(DaemonRequests, CancellingTheCallerEndsTheWaitAndItsDeadline) {
    FakeDaemon daemon;
    DaemonConnection connection(daemon.settings());
    TaskProbe probe(daemon.main, connection.schedules());
    daemon.clock.advance(1s);
    ASSERT_EQ(daemon.held.size(), 1u);
    // runReady does not move the time, so the end that follows can come from the cancellation but
    // not from the deadline.
    probe.cancel();
    daemon.clock.runReady();
    EXPECT_TRUE(probe.endedByCancellation());
    // A deadline left behind by the cancelled request would still be pending here as a timer
    // labelled "main".
    const auto timers = daemon.clock.pendingTimers();
    EXPECT_TRUE(std::none_of(timers.begin(), timers.end(), [](const auto& t) { return t.label == "main"; }));
}

// A caller that goes on after its cancellation, as one that cleans up would, having asked not to be stopped
// at every later await.
boost::asio::awaitable<DaemonResult<std::optional<SessionState>>> startAfterCancellation(FakeDaemon& daemon,
                                                                                         DaemonConnection& connection) {
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    try {
        // The cancellation arrives in this sleep, and the exception is swallowed so that the
        // coroutine goes on with its cancelled state still set. An hour is longer than the 31
        // seconds the test runs, so the sleep cannot end by itself.
        co_await daemon.main.sleep(1h);
    } catch (...) {}
    std::vector<std::string> domains{"example.com"};
    co_return co_await connection.startSession(std::move(domains), 1500, std::nullopt, {});
}

TEST(DaemonRequests, ACallerAlreadyCancelledSendsNothing) {
    FakeDaemon daemon;
    // With an answer in place, a start that was sent would succeed and the probe would end with a
    // value, so a wrongly sent request cannot pass for a cancelled one.
    daemon.answers["startSessionWithRequest:reply:"] = {encodeJsonText(kSession)};
    DaemonConnection connection(daemon.settings());
    TaskProbe probe(daemon.main, startAfterCancellation(daemon, connection));
    // Lets the coroutine reach its sleep, so that the cancellation meets it there and not before
    // it has switched off the throwing.
    daemon.clock.advance(1s);
    probe.cancel();
    daemon.clock.advance(30s);
    EXPECT_TRUE(probe.endedByCancellation());
    EXPECT_TRUE(daemon.received.empty());
    EXPECT_EQ(daemon.accepted, 0);
}

} // namespace
} // namespace mirelund::app
