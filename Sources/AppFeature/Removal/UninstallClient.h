#pragma once

// Everything the uninstall asks of the system, as replaceable operations, and the two things it does with them:
// preparation (may an uninstall start now, and what must the confirmation say) and the ordered run (the filter,
// the daemon's schedules, the background component, what is left in the person's account, and the application
// itself). Neither fails: every reason not to go on is a refusal or a stop.
//
// The run stops rather than go on whenever a fresh assessment no longer allows the kind of removal the person
// confirmed: before it touches the filter (a scheduled session may have started while the confirmation was
// open), after the filter, and after the schedules. It never retries a step and never undoes one.
//
// The operations may be called from any task; the live form moves to the main queue where it must. The
// synchronous ones may block on the system (a subprocess, the file system), so the run calls them through
// `runBlocking`, which the live form sends to a thread of its own.

#include "AppFeature/Filter/FilterRemoval.h"
#include "AppFeature/Removal/ComponentRemoval.h"
#include "AppFeature/Removal/RemovalVerdict.h"
#include "AppFeature/Removal/UninstallOutcome.h"
#include "AppFeature/Removal/UninstallPlan.h"
#include "DaemonClient/DaemonConnectionError.h"
#include "DaemonClient/FilterConfiguration.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/ErrorObject.h"
#include "MirelundCore/Schedule.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace mirelund {
class Calendar;
}

namespace mirelund::app {

struct UninstallClient {
    template <typename T>
    using Async = boost::asio::awaitable<T>;
    using Progress = std::function<Async<void>(UninstallStep)>;

    // A fresh snapshot judged by the removal guard.
    std::function<Async<RemovalVerdict>()> assess;
    std::function<Async<DaemonResult<std::vector<Schedule>>>()> schedules;
    // A filter configuration or an installed filter exists; true when that cannot be told.
    std::function<Async<bool>()> filterPresent;
    std::function<Async<FilterRemoval>()> removeFilter;
    std::function<Async<std::expected<FilterConfiguration, ErrorObject>>()> filterConfiguration;
    std::function<Async<DaemonResult<void>>()> clearSchedules;
    std::function<Async<ComponentRemoval>()> removeComponent;
    // Removes the pending weekly warnings.
    std::function<Async<void>()> clearNotifications;
    // The login item and the keeper agent; failures are dropped.
    std::function<void()> removeLoginItem;
    // What could not be removed.
    std::function<std::vector<std::filesystem::path>()> removeUserFiles;
    // The application's bundle is gone from the Applications folder.
    std::function<Async<bool>()> recycleApp;
    // Shows the bundle in the file manager, for the person to drag it to the Trash.
    std::function<void()> revealApp;
    // Main queue only: the application's own quit.
    std::function<void()> quit;
    // Runs one of the synchronous operations above to its end. Unset, it runs in place.
    std::function<Async<void>(std::function<void()>)> runBlocking;

    // Asks `assess`; when allowed, and only when the daemon answers, the daemon's next scheduled block in
    // `calendar` strictly after `now` (a failed read gives none); then `filterPresent`. One call after another.
    [[nodiscard]] Async<UninstallPreparation> prepare(Date now, const Calendar& calendar) const;
    // Runs the plan's steps in order, announcing each through `progress` (and waiting for it) before its work;
    // steps the plan skips are not announced.
    [[nodiscard]] Async<UninstallOutcome> uninstall(const UninstallPlan& plan, const Progress& progress) const;

    // Each operation reports "Unimplemented: 'UninstallClient.<operation>'", then: `assess` refuses with
    // hostsUnreadable; `schedules`, `filterConfiguration` and `clearSchedules` fail naming the operation;
    // `filterPresent` is true; `removeFilter` fails with the unfinished-removal sentence; `removeComponent` is
    // not removed (domain "unimplemented"); the files list is empty; `recycleApp` is false; the rest do nothing.
    [[nodiscard]] static UninstallClient unimplemented(IssueReporter reportIssue);

    using Value = UninstallClient;
    [[nodiscard]] static UninstallClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static UninstallClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }

private:
    // Nothing when a fresh verdict is exactly allowed(kind); otherwise the stop that carries it.
    [[nodiscard]] Async<std::optional<UninstallStop>> changed(const RemovalKind& since) const;
    [[nodiscard]] Async<std::optional<SchedulesFailure>> clearAllSchedules() const;
};
inline constexpr platform::Dependency<UninstallClient> uninstall;

} // namespace mirelund::app
