#pragma once

#include "DaemonClient/LifetimeLoops.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/awaitable.hpp>

namespace mirelund::app {

// The application's long-running work, one operation per loop, run together for the life of the application
// by `run()`: the session monitor's loop and its doorbell listener, the filter installer's watch, the last-call
// service, schedule relinking, the widget bridge, blocked-app enforcement, and the updater (started, then
// followed, in one child). Each operation is a task of the main queue, where every model it drives lives.
struct AppLifetimeClient {
    LoopOperation session;
    LoopOperation sessionDoorbell;
    LoopOperation filter;
    LoopOperation lastCall;
    LoopOperation relink;
    LoopOperation startUpdater;
    LoopOperation observeUpdater;
    LoopOperation widget;
    LoopOperation blockedApps;

    // Starts every loop as a child of one group on `main`, in the order of the fields but with the updater's
    // two last, and returns once every child has ended: in the running application, when the calling task is
    // cancelled, which cancels them all. A child that returns leaves the group; one that fails is logged to
    // `log` and leaves it too. Never fails.
    [[nodiscard]] boost::asio::awaitable<void> run(const platform::TaskQueue& main, platform::Logger log) const;

    // Each operation resolves what it drives from `values` when it starts.
    [[nodiscard]] static AppLifetimeClient live(platform::DependencyValues values);
    // Every operation reports itself unimplemented and returns.
    [[nodiscard]] static AppLifetimeClient test(IssueReporter reportIssue);
    // Every operation returns at once.
    [[nodiscard]] static AppLifetimeClient preview();

    using Value = AppLifetimeClient;
    [[nodiscard]] static AppLifetimeClient liveValue(const platform::DependencyValues& values) { return live(values); }
    [[nodiscard]] static AppLifetimeClient testValue(const platform::DependencyValues& values) {
        return test(values.issueReporter());
    }
    [[nodiscard]] static AppLifetimeClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<AppLifetimeClient> appLifetime;

} // namespace mirelund::app
