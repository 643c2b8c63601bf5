#include "DaemonClient/SessionCalls.h"

#include "Platform/Runtime/Cancellation.h"

#include <exception>

namespace mirelund::app {

namespace {

// The reading of a failed start, in its fixed order. The connection's errors other than a timeout and a refusal
// are not decided by their case: they end, with every error not of the daemon's domain, as unconfirmed.
[[nodiscard]] StartReply readingFailure(const SessionCalls& calls, const DaemonRequestError& error) {
    if (const auto* connection = std::get_if<DaemonConnectionError>(&error)) {
        if (connection->kind == DaemonConnectionError::Kind::timedOut) {
            calls.startWentUnanswered(connection->limit);
            return StartReply::unanswered(connection->limit);
        }
        if (connection->kind == DaemonConnectionError::Kind::refused) {
            calls.daemonRefused();
            return StartReply::of(StartReply::Kind::refused);
        }
    }
    if (const auto* refusal = std::get_if<DaemonError>(&error)) {
        if (*refusal == DaemonError::filterNeededForApps) return StartReply::of(StartReply::Kind::filterNeeded);
        return StartReply::failed(message(*refusal));
    }
    // A refusal whose code this build does not know still carries the daemon's own sentence.
    if (const auto* object = std::get_if<ErrorObject>(&error); object && object->domain == daemonErrorDomain) {
        return StartReply::failed(object->description);
    }
    return StartReply::unconfirmed(describe(error));
}

// The record is taken by value, since the task may start after the record it was called on is gone.
boost::asio::awaitable<StartReply> starting(SessionCalls calls, std::vector<std::string> domains, double duration,
                                            std::optional<BreakPattern> breaks, std::vector<AppRule> apps,
                                            std::vector<Uuid> listIDs) {
    std::optional<DaemonResult<std::optional<SessionState>>> answer;
    try {
        answer = co_await calls.startSession(std::move(domains), duration, breaks, std::move(apps));
    } catch (...) {
        if (!platform::isCancellation(std::current_exception())) throw;
    }
    if (!answer) co_return StartReply::of(StartReply::Kind::cancelled);
    if (!*answer) co_return readingFailure(calls, answer->error());
    auto& state = **answer;
    if (!state) co_return StartReply::started(std::nullopt);
    if (!listIDs.empty()) calls.startedLists.set(StartedLists{state->id, std::move(listIDs)}.text());
    calls.adopt(*state);
    co_return StartReply::started(std::move(state));
}

boost::asio::awaitable<DaemonHealthState> readingHealth(SessionCalls calls) {
    // A cancellation passes on to the caller as it came.
    co_return DaemonHealthState::answer(co_await calls.healthCheck());
}

} // namespace

boost::asio::awaitable<StartReply> SessionCalls::start(std::vector<std::string> domains, double duration,
                                                       std::optional<BreakPattern> breaks, std::vector<AppRule> apps,
                                                       std::vector<Uuid> listIDs) const {
    return starting(*this, std::move(domains), duration, std::move(breaks), std::move(apps), std::move(listIDs));
}

boost::asio::awaitable<DaemonHealthState> SessionCalls::readHealth() const { return readingHealth(*this); }

SessionCalls SessionCalls::popover(DaemonSessionClient daemon, std::shared_ptr<SessionMonitor> monitor,
                                   std::string appBuild, SessionMonitor::Now now, StartedListsPreference startedLists) {
    return {
        daemon.healthCheck,
        [monitor, appBuild = std::move(appBuild), now](const DaemonHealth& health) {
            monitor->daemonReported(health, appBuild, now);
        },
        [monitor] { return monitor->daemonAnswered(); },
        [monitor, now] { monitor->daemonRefused(now); },
        daemon.startSession,
        [monitor](const SessionState& state) { monitor->adopt(state); },
        [monitor](platform::Duration after) { monitor->startWentUnanswered(after); },
        std::move(startedLists),
    };
}

} // namespace mirelund::app
