#include "DaemonClient/ExtendCalls.h"

#include "Platform/Runtime/Cancellation.h"

#include <exception>

namespace mirelund::app {

namespace {

// The reading of a failed extension, in its fixed order.
[[nodiscard]] ExtendReply readingFailure(const ExtendCalls& calls, const DaemonRequestError& error) {
    if (const auto* connection = std::get_if<DaemonConnectionError>(&error);
        connection && connection->kind == DaemonConnectionError::Kind::refused) {
        calls.daemonRefused();
        return ExtendReply::of(ExtendReply::Kind::notConfirmed);
    }
    if (const auto* refusal = std::get_if<DaemonError>(&error)) {
        if (*refusal == DaemonError::noRunningSession) return ExtendReply::of(ExtendReply::Kind::ended);
        if (*refusal == DaemonError::sessionChanged) return ExtendReply::of(ExtendReply::Kind::changed);
        return ExtendReply::refused(*refusal);
    }
    if (const auto* object = std::get_if<ErrorObject>(&error); object && object->domain == daemonErrorDomain) {
        return ExtendReply::unrecognized(object->description);
    }
    return ExtendReply::of(ExtendReply::Kind::notConfirmed);
}

// A coroutine of its own rather than a capturing lambda, so that the monitor outlives the record it came from.
boost::asio::awaitable<void> readAgain(std::shared_ptr<SessionMonitor> monitor) { (void)co_await monitor->refresh(); }

// The record is taken by value, since the task may start after the record it was called on is gone.
boost::asio::awaitable<ExtendReply> extending(ExtendCalls calls, ExtendSessionRequest request) {
    std::optional<DaemonResult<std::optional<SessionState>>> answer;
    try {
        answer = co_await calls.extendSession(std::move(request));
    } catch (...) {
        if (!platform::isCancellation(std::current_exception())) throw;
    }
    if (!answer) co_return ExtendReply::of(ExtendReply::Kind::cancelled);
    if (!*answer) co_return readingFailure(calls, answer->error());
    auto& state = **answer;
    if (!state) co_return ExtendReply::of(ExtendReply::Kind::notConfirmed);
    calls.adopt(*state);
    co_return ExtendReply::extended(std::move(*state));
}

} // namespace

boost::asio::awaitable<ExtendReply> ExtendCalls::extend(ExtendSessionRequest request) const {
    return extending(*this, std::move(request));
}

ExtendCalls ExtendCalls::popover(DaemonSessionClient daemon, std::shared_ptr<SessionMonitor> monitor,
                                 SessionMonitor::Now now) {
    return {
        daemon.extendSession,
        [monitor](const SessionState& state) { monitor->adopt(state); },
        [monitor] { return readAgain(monitor); },
        [monitor, now = std::move(now)] { monitor->daemonRefused(now); },
    };
}

} // namespace mirelund::app
