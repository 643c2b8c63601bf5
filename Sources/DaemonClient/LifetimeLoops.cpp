/*
 * Supplies the registry's values for the application's long-running loops and the filter
 * installer. Live loops are placeholders that report themselves unimplemented when called and then
 * end, while test loops end at once without a report. The filter installer differs in that its
 * test and preview forms report as soon as they are resolved, because each test or preview is
 * expected to inject its own. Every form still returns a usable value, so the caller can go on
 * after a report.
 */
#include "DaemonClient/LifetimeLoops.h"

#include "DaemonClient/Unimplemented.h"

#include <string>

namespace mirelund::app {

namespace {

boost::asio::awaitable<void> returning() { co_return; }

// Gives an operation rather than an awaitable, because an awaitable can be awaited only once and
// an operation may be called again.
[[nodiscard]] LoopOperation inert() {
    return [] { return returning(); };
}

// An operation of a subsystem not built yet: reported as such on each call, then over.
[[nodiscard]] LoopOperation unbuilt(const platform::DependencyValues& values, std::string operation) {
    // Not a coroutine itself: the report is made when the operation is called, even if its result
    // is never awaited. It keeps its own reporter and name, so it does not depend on `values`
    // afterwards.
    return [reportIssue = values.issueReporter(), operation = std::move(operation)] {
        reportIssue(unimplementedIssue(operation));
        return returning();
    };
}

} // namespace

FilterInstallerCallsKey::Value FilterInstallerCallsKey::liveValue(const platform::DependencyValues& values) {
    auto installer = std::make_shared<FilterInstallerCalls>(unbuilt(values, "FilterInstaller.refresh"),
                                                            unbuilt(values, "FilterInstaller.observeChanges"));
    // Set after construction, since the constructor takes only the two loop operations. After the
    // report it answers `unknown`, the value for a configuration not read yet, and so claims
    // nothing about the system's filter.
    installer->configuration = [reportIssue = values.issueReporter()] {
        reportIssue(unimplementedIssue("FilterInstaller.configuration"));
        return FilterConfiguration::unknown;
    };
    installer->performStepAction = [reportIssue = values.issueReporter()] {
        reportIssue(unimplementedIssue("FilterInstaller.perform"));
    };
    return installer;
}

FilterInstallerCallsKey::Value FilterInstallerCallsKey::testValue(const platform::DependencyValues& values) {
    values.reportIssue("A test that touches the filter's installer injects one. The shared one keeps the "
                       "dependencies of whoever resolved it first, so two worlds in one test would silently share "
                       "the first world's filter.");
    // The inert installer is returned even after the report, so whoever resolved it never has to
    // handle a missing one.
    return std::make_shared<FilterInstallerCalls>(inert(), inert());
}

FilterInstallerCallsKey::Value FilterInstallerCallsKey::previewValue(const platform::DependencyValues& values) {
    values.reportIssue("A preview that touches the filter's installer injects one, with withSharedObjects. The "
                       "shared one keeps the dependencies of whichever preview resolved it first, so every preview "
                       "after it would draw the first one's filter.");
    return std::make_shared<FilterInstallerCalls>(inert(), inert());
}

LastCallServiceKey::Value LastCallServiceKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<LifetimeLoop>(unbuilt(values, "LastCallService.run"));
}

LastCallServiceKey::Value LastCallServiceKey::testValue(const platform::DependencyValues&) {
    return std::make_shared<LifetimeLoop>(inert());
}

ScheduleRelinkKey::Value ScheduleRelinkKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<LifetimeLoop>(unbuilt(values, "ScheduleRelink.run"));
}

ScheduleRelinkKey::Value ScheduleRelinkKey::testValue(const platform::DependencyValues&) {
    return std::make_shared<LifetimeLoop>(inert());
}

UpdatesLoopKey::Value UpdatesLoopKey::liveValue(const platform::DependencyValues& values) {
    // Starting is a plain call that returns nothing to await; only observing is a loop operation.
    return std::make_shared<UpdatesLoop>(
        [reportIssue = values.issueReporter()] { reportIssue(unimplementedIssue("UpdatesModel.start")); },
        unbuilt(values, "UpdatesModel.observe"));
}

UpdatesLoopKey::Value UpdatesLoopKey::testValue(const platform::DependencyValues&) {
    return std::make_shared<UpdatesLoop>([] {}, inert());
}

WidgetLoop WidgetLoop::liveValue(const platform::DependencyValues& values) {
    return {unbuilt(values, "WidgetClient.run")};
}

WidgetLoop WidgetLoop::testValue(const platform::DependencyValues&) { return {inert()}; }

BlockedAppsModelKey::Value BlockedAppsModelKey::liveValue(const platform::DependencyValues& values) {
    // The value is a factory, not a loop: each call makes a separate `BlockedAppsLoop`, while the
    // reporter inside `run` is the one taken when the key was resolved. Resolving the key
    // therefore reports nothing; only running a loop does.
    return [run = unbuilt(values, "BlockedAppsModel.run")] { return std::make_shared<BlockedAppsLoop>(run); };
}

BlockedAppsModelKey::Value BlockedAppsModelKey::testValue(const platform::DependencyValues&) {
    return [] { return std::make_shared<BlockedAppsLoop>(inert()); };
}

} // namespace mirelund::app
