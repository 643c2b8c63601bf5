/*
 * Turns each long-running job into an operation that can be started later, and runs a set of them
 * as children of one task group. In the live form an operation keeps its own copy of the registry
 * values and looks up its model inside the coroutine body, so nothing is resolved until the child
 * starts. `run()` copies the record into a coroutine, which spawns the children and then waits in
 * `join()`. The test and preview forms fill the same slots with operations that end at once.
 */
#include "DaemonClient/AppLifetimeClient.h"

#include "DaemonClient/SessionMonitor.h"
#include "Platform/Runtime/TaskGroup.h"

#include <string>
#include <utility>

namespace mirelund::app {

namespace {

using platform::DependencyValues;

// Coroutines that take their operations by value, so that a child never refers to a record that is gone.
boost::asio::awaitable<void> calling(LoopOperation operation) { co_await operation(); }

// Both operations share one child so that they run in order: following begins once the start has
// finished, and a start that throws skips it.
boost::asio::awaitable<void> updater(LoopOperation start, LoopOperation observe) {
    co_await start();
    co_await observe();
}

boost::asio::awaitable<void> returning() { co_return; }

boost::asio::awaitable<void> sessionLoop(DependencyValues values) {
    // Held in the coroutine frame across both awaits. The first refresh completes before the loop
    // begins, and its result is dropped, so `run()` follows whatever it answered.
    const auto monitor = values[sessionMonitor];
    (void)co_await monitor->refresh();
    co_await monitor->run();
}

boost::asio::awaitable<void> doorbellLoop(DependencyValues values) {
    const auto monitor = values[sessionMonitor];
    co_await monitor->listen();
}

boost::asio::awaitable<void> filterLoop(DependencyValues values) {
    const auto installer = values[filterInstallerCalls];
    co_await installer->refresh();
    co_await installer->observeChanges();
}

boost::asio::awaitable<void> lastCallLoop(DependencyValues values) {
    const auto service = values[lastCall];
    co_await service->run();
}

boost::asio::awaitable<void> relinkLoop(DependencyValues values) {
    const auto relinker = values[scheduleRelink];
    co_await relinker->run();
}

boost::asio::awaitable<void> startingUpdater(DependencyValues values) {
    values[updatesLoop]->start();
    co_return;
}

boost::asio::awaitable<void> updaterLoop(DependencyValues values) {
    const auto model = values[updatesLoop];
    co_await model->observe();
}

boost::asio::awaitable<void> widgetLoop(DependencyValues values) { co_await values[widget].run(); }

// A model of this task's own, not one from the registry.
boost::asio::awaitable<void> blockedAppsLoop(DependencyValues values) {
    const auto model = values[makeBlockedAppsModel]();
    co_await model->run();
}

// The returned lambda is not a coroutine itself: it passes a copy of `values` into the loop's
// frame, so the awaitable does not depend on the lambda's captures.
[[nodiscard]] LoopOperation resolving(const DependencyValues& values,
                                      boost::asio::awaitable<void> (*loop)(DependencyValues)) {
    return [values, loop] { return loop(values); };
}

// The report is made when the operation is called, before anything is awaited; the field "filter"
// is reported as "AppLifetimeClient.filter".
[[nodiscard]] LoopOperation reporting(IssueReporter reportIssue, std::string field) {
    return [reportIssue = std::move(reportIssue), operation = "AppLifetimeClient." + std::move(field)] {
        reportIssue(unimplementedIssue(operation));
        return returning();
    };
}

// Takes the record by value: a task starts only at its queue's next turn, when a record it was called on may be
// gone.
boost::asio::awaitable<void> running(AppLifetimeClient client, const platform::TaskQueue& main, platform::Logger log) {
    // `main` is held by reference, so the queue has to outlive this coroutine.
    platform::TaskGroup group(main, std::move(log));
    group.spawn("session", calling(client.session));
    group.spawn("sessionDoorbell", calling(client.sessionDoorbell));
    group.spawn("filter", calling(client.filter));
    group.spawn("lastCall", calling(client.lastCall));
    group.spawn("relink", calling(client.relink));
    group.spawn("widget", calling(client.widget));
    group.spawn("blockedApps", calling(client.blockedApps));
    group.spawn("updater", updater(client.startUpdater, client.observeUpdater));
    co_await group.join();
}

} // namespace

boost::asio::awaitable<void> AppLifetimeClient::run(const platform::TaskQueue& main, platform::Logger log) const {
    return running(*this, main, std::move(log));
}

// The record is filled by position and its nine fields share one type, so two swapped entries
// would still compile: keep the order of the declaration.
AppLifetimeClient AppLifetimeClient::live(DependencyValues values) {
    return {
        resolving(values, sessionLoop),  resolving(values, doorbellLoop), resolving(values, filterLoop),
        resolving(values, lastCallLoop), resolving(values, relinkLoop),   resolving(values, startingUpdater),
        resolving(values, updaterLoop),  resolving(values, widgetLoop),   resolving(values, blockedAppsLoop),
    };
}

AppLifetimeClient AppLifetimeClient::test(IssueReporter reportIssue) {
    return {
        reporting(reportIssue, "session"),        reporting(reportIssue, "sessionDoorbell"),
        reporting(reportIssue, "filter"),         reporting(reportIssue, "lastCall"),
        reporting(reportIssue, "relink"),         reporting(reportIssue, "startUpdater"),
        reporting(reportIssue, "observeUpdater"), reporting(reportIssue, "widget"),
        reporting(reportIssue, "blockedApps"),
    };
}

AppLifetimeClient AppLifetimeClient::preview() {
    const auto returns = [] { return returning(); };
    return {returns, returns, returns, returns, returns, returns, returns, returns, returns};
}

} // namespace mirelund::app
