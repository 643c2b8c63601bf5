#pragma once

// The long-running work of subsystems that are not built yet, as far as the application's lifetime runs it:
// each is a record of the operations the lifetime calls, reached through its registry key. Their live forms
// report the unbuilt operation when called and return, so a running application says plainly what is missing;
// their test forms are inert fakes that return at once. Each subsystem replaces its record with its model when
// it lands.

#include "DaemonClient/FilterConfiguration.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace mirelund::app {

using LoopOperation = std::function<boost::asio::awaitable<void>()>;

// What the lifetime and the Lists pane call of the one filter installer (AppFeature/Filter/FilterInstaller.h),
// which the live registry puts in place: reads the filter's configuration and extension once (`refresh`), then
// follows their changes.
struct FilterInstallerCalls {
    LoopOperation refresh;
    LoopOperation observeChanges;
    std::function<FilterConfiguration()> configuration = [] { return FilterConfiguration::unknown; };
    // Starts the action the installer's current step offers, if it offers one, and returns at once.
    std::function<void()> performStepAction = [] {};
};
// A test or preview that resolves the shared installer rather than injecting one is told so.
struct FilterInstallerCallsKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<FilterInstallerCalls>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
    static Value previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<FilterInstallerCallsKey> filterInstallerCalls;

// The lifetime's hold on a loop of the application's that the program's wiring puts in place.
struct LifetimeLoop {
    LoopOperation run;
};

// Plans the last-call notices before scheduled sessions (the application's LastCallService).
struct LastCallServiceKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<LifetimeLoop>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<LastCallServiceKey> lastCall;

// Sends the schedules again once lists they copy have changed; returns at once when nothing is owed (the
// application's ScheduleRelink).
struct ScheduleRelinkKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<LifetimeLoop>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<ScheduleRelinkKey> scheduleRelink;

// What the lifetime calls of the one updates model (AppFeature/Updates/UpdatesModel.h), which the live registry
// puts in place: starts the updater once (synchronously), then follows its events.
struct UpdatesLoop {
    std::function<void()> start;
    LoopOperation observe;
};
struct UpdatesLoopKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<UpdatesLoop>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<UpdatesLoopKey> updatesLoop;

// Keeps the widgets' snapshot current (the application's WidgetClient, which the program's wiring puts in place).
struct WidgetLoop {
    LoopOperation run;

    using Value = WidgetLoop;
    static WidgetLoop liveValue(const platform::DependencyValues& values);
    static WidgetLoop testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<WidgetLoop> widget;

// Enforces the blocked apps for as long as it runs. The lifetime makes one of its own rather than sharing one,
// so the key gives a maker.
struct BlockedAppsLoop {
    LoopOperation run;
};
struct BlockedAppsModelKey {
    using Value = std::function<std::shared_ptr<BlockedAppsLoop>()>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<BlockedAppsModelKey> makeBlockedAppsModel;

} // namespace mirelund::app
