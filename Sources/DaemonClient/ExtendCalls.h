#pragma once

#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/ExtendReply.h"
#include "DaemonClient/SessionMonitor.h"
#include "MirelundCore/DaemonRequests.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace mirelund::app {

// The road by which the application adds time to the running session. Like SessionCalls, a record of
// operations with one method on top, awaited by a task of the main queue; it holds no state.
//
// `extend` never fails and logs nothing. It calls `adopt` and `daemonRefused` itself, never `refresh`: after
// `notConfirmed`, `changed` or `ended` the caller awaits `refresh` so that the monitor reads the session again.
// Unlike a start, an extension that runs out of time is not noted on the monitor.
struct ExtendCalls {
    DaemonSessionClient::ExtendSession extendSession;
    std::function<void(const SessionState&)> adopt;
    std::function<boost::asio::awaitable<void>()> refresh;
    std::function<void()> daemonRefused;

    [[nodiscard]] boost::asio::awaitable<ExtendReply> extend(ExtendSessionRequest request) const;

    // The daemon session client's extension, and the monitor's operations with the current date, taken only
    // when the monitor needs it.
    [[nodiscard]] static ExtendCalls popover(DaemonSessionClient daemon, std::shared_ptr<SessionMonitor> monitor,
                                             SessionMonitor::Now now);
};

} // namespace mirelund::app
