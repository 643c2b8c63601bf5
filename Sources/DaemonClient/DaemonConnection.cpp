/*
 * Carries the application's requests to the daemon and turns what comes back into typed results. A
 * request with an argument is encoded first; then withProxy opens a connection if needed, sends,
 * and waits, and the calling method decodes the data. News of a lost connection travels the other
 * way: it is posted to the main queue, checked against the generation and, if current, drops the
 * connection and tells the observer. Both paths meet in State, which has no lock and so must be
 * touched on the main queue alone.
 */
#include "DaemonClient/DaemonConnection.h"

#include "DaemonClient/ScheduleReply.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/ServiceProtocols.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/Within.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>

namespace mirelund::app {

using namespace std::chrono_literals;
using platform::Blob;

namespace {

constexpr platform::Duration kQueryDeadline = 10s;
constexpr platform::Duration kChangeDeadline = 20s;

using Reply = std::expected<platform::ReplyContents, platform::IpcError>;

// The deadline is passed in so that the error can name the seconds waited, and callers see the
// same timeout whichever clock ran out.
[[nodiscard]] DaemonRequestError readingTransport(const platform::IpcError& error, platform::Duration deadline) {
    // The transport keeps its own clock on the same deadline; whichever notices first, it is our timeout.
    if (platform::isIpcFailure(error, platform::IpcErrorCode::timedOut))
        return DaemonConnectionError::timedOut(deadline);
    return readingError(error);
}

[[nodiscard]] DaemonRequestError failure(DaemonConnectionError::Kind kind) { return DaemonConnectionError{kind}; }

// An absent blob is a successful answer that holds no session, while healthCheck takes the same
// absence for a failure.
[[nodiscard]] DaemonResult<std::optional<SessionState>> readSession(const std::optional<Blob>& blob) {
    if (!blob) return std::nullopt;
    // An answer we cannot read is not "no session": taking it for one would announce an end the daemon never
    // made while it still blocks.
    auto session = decodeJsonText<SessionState>(*blob);
    if (!session) return std::unexpected(failure(DaemonConnectionError::Kind::unreadableReply));
    return std::move(*session);
}

} // namespace

// `connection` is null while nothing is open, which is what connect() and disconnect() test.
struct DaemonConnection::State {
    Settings settings;
    std::unique_ptr<platform::Connection> connection;
    // Counts openings and deliberate closings, not losses: a loss clears the connection but leaves
    // the number, and the next connect() raises it.
    std::int64_t generation = 0;
    std::function<void(const DaemonConnectionState&)> onStateChange;

    void tell(DaemonConnectionState state) const {
        if (onStateChange) onStateChange(state);
    }

    void lost(std::int64_t ofGeneration, platform::LogLevel level, std::string_view message,
              DaemonConnectionState report) {
        // News of an earlier connection must not drop the present one. Opened as 1, closed (2) and
        // opened again (3), a late report carrying 1 ends here.
        if (ofGeneration != generation) return;
        settings.log.log(level, message);
        // Forgotten before the observer is told, so that an observer calling connect() gets a new
        // connection instead of finding the dead one still in place.
        connection.reset();
        tell(std::move(report));
    }

    // The transport calls its handlers on its own queue; they only hand the news to the main queue, where a
    // connection replaced or closed since makes it stale, and a released object makes it moot.
    [[nodiscard]] std::function<void()> onMain(std::weak_ptr<State> weak, std::int64_t ofGeneration,
                                               void (*handle)(State&, std::int64_t)) const {
        // The executor is copied into the closure because the closure runs on the transport's
        // queue, where State must not be read.
        return [executor = settings.main.executor(), weak = std::move(weak), ofGeneration, handle] {
            boost::asio::post(executor, [weak, ofGeneration, handle] {
                // The locked pointer keeps State alive until the handler returns, even if the
                // observer releases the DaemonConnection meanwhile.
                if (auto state = weak.lock()) handle(*state, ofGeneration);
            });
        };
    }

    // Reported as `disconnected` without a sentence, and logged only as a notice, since the next
    // request opens a new connection.
    static void handleInterruption(State& state, std::int64_t ofGeneration) {
        state.lost(ofGeneration, platform::LogLevel::notice, "interrupted — daemon died; will reconnect on next call",
                   {DaemonConnectionState::Kind::disconnected, {}});
    }

    // Reported as `failed` with a sentence for people. The connection is forgotten here too, so a
    // later request still tries again.
    static void handleInvalidation(State& state, std::int64_t ofGeneration) {
        state.lost(ofGeneration, platform::LogLevel::error,
                   "invalidated — unknown service name, or our signature was rejected",
                   {DaemonConnectionState::Kind::failed, "Could not reach the background component."});
    }
};

// Opens nothing. The generation starts at 0, so the first connection carries 1.
DaemonConnection::DaemonConnection(Settings settings)
    : state_(std::make_shared<State>(State{std::move(settings), nullptr, 0, {}})) {}

DaemonConnection::~DaemonConnection() = default;

void DaemonConnection::connect() {
    auto& state = *state_;
    // Makes the call repeatable: withProxy calls it before each request and keeps a connection
    // that is already open.
    if (state.connection) return;
    // Raised before the handlers are built, because each takes a copy of the number. Built with
    // the old one, their news would be discarded as stale.
    const auto generation = ++state.generation;
    state.connection = std::make_unique<platform::Connection>(
        platform::Connection::Settings{
            state.settings.socketPath,
            MirelundDaemonProtocol::interface,
            state.settings.checkPeer,
            state.onMain(state_, generation, &State::handleInterruption),
            state.onMain(state_, generation, &State::handleInvalidation),
            state.settings.log,
        },
        state.settings.makeQueue(std::string(DaemonIdentity::machServiceName) + ".connection"));
    state.settings.log.notice("connecting to " + std::string(DaemonIdentity::machServiceName));
}

void DaemonConnection::disconnect() {
    auto& state = *state_;
    if (!state.connection) return;
    // The invalidation this provokes then carries a stale generation and is ignored.
    ++state.generation;
    state.connection->invalidate();
    state.connection.reset();
}

// Replaces the observer set before; an empty function silences the reports. A change of observer
// applies to the connection already open, since tell() reads the field when news arrives.
void DaemonConnection::setOnStateChange(std::function<void(const DaemonConnectionState&)> observer) {
    state_->onStateChange = std::move(observer);
}

std::int64_t DaemonConnection::generation() const { return state_->generation; }

boost::asio::awaitable<DaemonResult<std::optional<Blob>>>
DaemonConnection::withProxy(const platform::Method& method, std::optional<Blob> argument, platform::Duration deadline) {
    // The coroutine's body starts only when it is awaited, so the cancellation may already have
    // come. Testing it ahead of connect() means that a cancelled request does not even open a
    // connection.
    const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    connect();
    platform::OneShot<Reply> reply;
    // The callback holds its own copy of `reply`, so it can still settle after the wait below has
    // ended at the deadline.
    state_->connection->call(method, std::move(argument), deadline,
                             [reply](Reply settled) { reply.settle(std::move(settled)); });
    // The result has layers, peeled from the outside in: empty when the main queue's deadline came
    // first, then the transport's error, then an error inside the reply, and last the data. Each
    // test relies on the one before it, as it dereferences what that one checked.
    auto settled = co_await platform::within(state_->settings.main, deadline, reply.wait());
    if (!settled) co_return std::unexpected(DaemonRequestError(DaemonConnectionError::timedOut(deadline)));
    if (!*settled) co_return std::unexpected(readingTransport(settled->error(), deadline));
    // An error inside a reply goes straight to readingError: the reply did arrive, so it is not to
    // be read as a timeout of the transport.
    if ((*settled)->error) co_return std::unexpected(readingError(*(*settled)->error));
    // The data may be absent without being an error here; what that means is left to the calling
    // method.
    co_return std::move((*settled)->data);
}

boost::asio::awaitable<DaemonResult<DaemonHealth>> DaemonConnection::healthCheck() {
    auto blob = co_await withProxy(MirelundDaemonProtocol::healthCheck, std::nullopt, kQueryDeadline);
    if (!blob) co_return std::unexpected(std::move(blob.error()));
    // A health check has no meaning for "no data", so the absence becomes `emptyReply`, and the
    // decoding below can rely on a blob.
    if (!*blob) co_return std::unexpected(failure(DaemonConnectionError::Kind::emptyReply));
    auto health = decodeJsonText<DaemonHealth>(**blob);
    // The decoder's own error is passed on, unlike in readSession, which replaces it with
    // `unreadableReply`.
    if (!health) co_return std::unexpected(DaemonRequestError(std::move(health.error())));
    co_return std::move(*health);
}

boost::asio::awaitable<DaemonResult<std::optional<SessionState>>> DaemonConnection::currentSession() {
    auto blob = co_await withProxy(MirelundDaemonProtocol::currentSession, std::nullopt, kQueryDeadline);
    if (!blob) co_return std::unexpected(std::move(blob.error()));
    co_return readSession(*blob);
}

boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>
DaemonConnection::startSession(std::vector<std::string> domains, double duration, std::optional<BreakPattern> breaks,
                               std::vector<AppRule> apps) {
    // Encoding comes first, so a request without a JSON form fails before a connection is opened
    // or anything is sent.
    auto request = encodeFiniteJsonText(StartSessionRequest{std::move(domains), duration, breaks, std::move(apps)});
    if (!request) co_return std::unexpected(DaemonRequestError(request.error()));
    auto blob = co_await withProxy(MirelundDaemonProtocol::startSession, std::move(*request), kChangeDeadline);
    if (!blob) co_return std::unexpected(std::move(blob.error()));
    co_return readSession(*blob);
}

boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>
DaemonConnection::extendSession(ExtendSessionRequest request) {
    // Encoded ahead of withProxy for the same reason as in startSession: a failure here leaves the
    // daemon and the connection untouched.
    auto encoded = encodeFiniteJsonText(request);
    if (!encoded) co_return std::unexpected(DaemonRequestError(encoded.error()));
    auto blob = co_await withProxy(MirelundDaemonProtocol::extendSession, std::move(*encoded), kChangeDeadline);
    if (!blob) co_return std::unexpected(std::move(blob.error()));
    co_return readSession(*blob);
}

boost::asio::awaitable<DaemonResult<ScheduleSet>> DaemonConnection::schedules() {
    auto blob = co_await withProxy(MirelundDaemonProtocol::schedules, std::nullopt, kQueryDeadline);
    if (!blob) co_return std::unexpected(std::move(blob.error()));
    // The optional blob is handed over whole, so ScheduleReply decides what an answer without data
    // means, for this query and for saveSchedules alike.
    co_return ScheduleReply::decode(*blob);
}

boost::asio::awaitable<DaemonResult<ScheduleSet>> DaemonConnection::saveSchedules(std::vector<Schedule> schedules) {
    // An empty list is still encoded and sent as an argument, whereas the schedules query passes
    // none.
    auto encoded = encodeFiniteJsonText(schedules);
    if (!encoded) co_return std::unexpected(DaemonRequestError(encoded.error()));
    auto blob = co_await withProxy(MirelundDaemonProtocol::saveSchedules, std::move(*encoded), kChangeDeadline);
    if (!blob) co_return std::unexpected(std::move(blob.error()));
    co_return ScheduleReply::decode(*blob);
}

} // namespace mirelund::app
