#pragma once

// Removes the background component: unregisters the daemon's units, then makes sure it has really gone and
// left no block behind. Whenever that cannot be confirmed (it still answers, a marked block is in the hosts
// file, or the file cannot be read) it registers the component again at once, so that a block never stays
// without a daemon to clear it when its session's time is up.
//
// `read()` takes the snapshot the removal guard judges; `remove()` removes, without asking the guard, so a
// caller asks the guard first. Neither fails: every failure is a value of the snapshot or of the outcome.
// The record keeps no state. Its synchronous operations may block (registering waits for an administrator), so
// `read()` and `remove()` run them through `runBlocking`, which the live form sends to a thread of its own; the
// tasks that await them may run on the main queue.

#include "AppFeature/Removal/ComponentRemoval.h"
#include "AppFeature/Removal/HostsBlockClient.h"
#include "AppFeature/Removal/RemovalSnapshot.h"
#include "DaemonClient/DaemonConnectionError.h"
#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace mirelund::app {

struct ComponentRemovalClient {
    using Registration = ComponentRemoval::Registration;

    std::function<DaemonInstallationStatus()> installationStatus;
    std::function<boost::asio::awaitable<DaemonResult<DaemonHealth>>()> healthCheck;
    std::function<boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>()> currentSession;
    std::function<HostsBlock()> readHosts;
    std::function<Registration()> unregister;
    // ("register" is taken by the language.)
    std::function<Registration()> register_;
    // Sleeps on a clock that keeps counting while the machine sleeps; false when the wait was cut short
    // (its task cancelled).
    std::function<boost::asio::awaitable<bool>(platform::Duration)> pause;
    // Runs one synchronous operation above to its end. Unset, it runs in place.
    std::function<boost::asio::awaitable<void>(std::function<void()>)> runBlocking;

    // The wait between two checks whether the daemon has gone, and the span the checks cover: 20 checks.
    static constexpr platform::Duration goneCheckInterval = std::chrono::milliseconds(500);
    static constexpr platform::Duration goneCheckLimit = std::chrono::seconds(10);

    // The registration, then, only while it is enabled, the daemon's health and (after an answer) its session,
    // then the hosts file, always last. A refused connection reads as health `refused`, any other failure as
    // `unreachable` with its sentence; a failed session read as no session.
    [[nodiscard]] boost::asio::awaitable<RemovalSnapshot> read() const;
    // Unregisters; then up to 20 health checks with a pause between each two until one fails with anything but
    // a refused connection (the daemon has gone); then the hosts file. Registers again when the daemon stayed,
    // or the file holds a block or cannot be read.
    [[nodiscard]] boost::asio::awaitable<ComponentRemoval> remove() const;

    // Each operation reports "Unimplemented: 'ComponentRemovalClient.<operation>'", then answers
    // `notRegistered`, `unreadable`, a success with `notRegistered`, or a failure.
    [[nodiscard]] static ComponentRemovalClient unimplemented(IssueReporter reportIssue);

    using Value = ComponentRemovalClient;
    // Over the daemon registrar, the daemon session client, the hosts block client and the registry's alarms.
    [[nodiscard]] static ComponentRemovalClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static ComponentRemovalClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
};
inline constexpr platform::Dependency<ComponentRemovalClient> componentRemoval;

} // namespace mirelund::app
