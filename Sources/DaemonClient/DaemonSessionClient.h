#pragma once

#include "DaemonClient/DaemonConnection.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/AppRule.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/SessionState.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// How the application's models reach the daemon's session: a record of operations whose live form talks over
// a connection of its own, and whose test and preview forms need no daemon. The operations may be called
// from any task on any queue; the live ones do their work on the main queue. Failures pass through exactly
// as the connection reports them: no retry, no caching, no mapping.
struct DaemonSessionClient {
    using SessionAnswer = boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>;

    using StartSession = std::function<SessionAnswer(std::vector<std::string> domains, double duration,
                                                     std::optional<BreakPattern> breaks, std::vector<AppRule> apps)>;
    using ExtendSession = std::function<SessionAnswer(ExtendSessionRequest request)>;

    std::function<SessionAnswer()> currentSession;
    StartSession startSession;
    ExtendSession extendSession;
    std::function<boost::asio::awaitable<DaemonResult<DaemonHealth>>()> healthCheck;
    // Closes the session connection; the next operation opens a new one. Never fails.
    std::function<boost::asio::awaitable<void>()> disconnect;

    // One connection object, built on the first operation; the transport opens on the first request.
    [[nodiscard]] static DaemonSessionClient live(DaemonConnection::Settings settings);
    // No session and a quiet disconnect; the rest report `reportIssue` and fail as unimplemented.
    [[nodiscard]] static DaemonSessionClient test(IssueReporter reportIssue);
    // No session, starts and extensions that answer no state, a healthy daemon.
    [[nodiscard]] static DaemonSessionClient preview();

    // The record is its own registry key: live with one lazily opened connection shared by its operations,
    // built on the environment's root and queues; the test form reports to the registry's issue reporter.
    using Value = DaemonSessionClient;
    [[nodiscard]] static DaemonSessionClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static DaemonSessionClient testValue(const platform::DependencyValues& values);
    [[nodiscard]] static DaemonSessionClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<DaemonSessionClient> daemonSession;

} // namespace mirelund::app
