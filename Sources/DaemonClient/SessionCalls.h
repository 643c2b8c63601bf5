#pragma once

#include "DaemonClient/DaemonConnectionError.h"
#include "DaemonClient/DaemonHealthState.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonClient/StartReply.h"
#include "DaemonClient/StartedLists.h"
#include "MirelundCore/AppRule.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/SessionState.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// The one road by which the application starts a session and reads the daemon's health. Every effect goes
// through an operation of the record, so a substitute record drives the same methods without a daemon; the
// record holds no state of its own and callers build or copy it freely.
//
// `start` and `readHealth` are awaited by a task of the main queue: the daemon's answer is awaited there
// without blocking it, and everything after it (remembering the lists, the monitor's operations) runs there.
// `start` never fails, and `readHealth` fails only with the caller's cancellation; nothing is logged.
//
// Health readers call `daemonReported` and then await `daemonAnswered` after an `ok`, `daemonRefused` after
// `refused`, and neither after `unreachable`; `start` calls `adopt`, `startWentUnanswered` and `daemonRefused`
// itself, never the other two.
struct SessionCalls {
    std::function<boost::asio::awaitable<DaemonResult<DaemonHealth>>()> healthCheck;
    std::function<void(const DaemonHealth&)> daemonReported;
    std::function<boost::asio::awaitable<void>()> daemonAnswered;
    std::function<void()> daemonRefused;
    DaemonSessionClient::StartSession startSession;
    std::function<void(const SessionState&)> adopt;
    std::function<void(platform::Duration)> startWentUnanswered;
    // Where the lists chosen for a started session are remembered, under the value's own lock.
    StartedListsPreference startedLists;

    // Sends the first four arguments to `startSession` unchanged and reads whatever comes back into one reply;
    // `listIDs`, when not empty, are remembered with the started session before the monitor adopts it.
    [[nodiscard]] boost::asio::awaitable<StartReply> start(std::vector<std::string> domains, double duration,
                                                           std::optional<BreakPattern> breaks,
                                                           std::vector<AppRule> apps, std::vector<Uuid> listIDs) const;
    [[nodiscard]] boost::asio::awaitable<DaemonHealthState> readHealth() const;

    // The record the popover uses: the daemon session client's requests, and the monitor's operations with
    // the application's build and the current date, taken only when the monitor needs it.
    [[nodiscard]] static SessionCalls popover(DaemonSessionClient daemon, std::shared_ptr<SessionMonitor> monitor,
                                              std::string appBuild, SessionMonitor::Now now,
                                              StartedListsPreference startedLists);
};

} // namespace mirelund::app
