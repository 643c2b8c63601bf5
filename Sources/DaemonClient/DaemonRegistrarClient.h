#pragma once

#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/DaemonRegistrar.h"
#include "DaemonClient/RegistrationFailure.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <expected>
#include <functional>
#include <memory>

namespace mirelund::app {

// The rest of the application reaches the daemon registrar only through this record. Its operations are
// synchronous, may be called from any thread, and may block while the system answers.
struct DaemonRegistrarClient {
    using Result = std::expected<DaemonInstallationStatus, RegistrationFailure>;

    std::function<DaemonInstallationStatus()> currentStatus;
    // ("register" is taken by the language.)
    std::function<Result()> register_;
    std::function<Result()> unregister;
    std::function<void()> openLoginItemsSettings;

    [[nodiscard]] static DaemonRegistrarClient live(std::shared_ptr<const DaemonRegistrar> registrar);
    // Every operation reports itself unimplemented; then `notRegistered`, a success with `notRegistered`, or
    // nothing.
    [[nodiscard]] static DaemonRegistrarClient unimplemented(IssueReporter reportIssue);
    // `notRegistered`, and settings that open nothing, quietly; registering and unregistering stay unimplemented.
    [[nodiscard]] static DaemonRegistrarClient test(IssueReporter reportIssue);

    // The record is its own registry key: live over systemd for the running bundle, under the environment's
    // root, logged in the "registration" category.
    using Value = DaemonRegistrarClient;
    [[nodiscard]] static DaemonRegistrarClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static DaemonRegistrarClient testValue(const platform::DependencyValues& values) {
        return test(values.issueReporter());
    }
};
inline constexpr platform::Dependency<DaemonRegistrarClient> daemonRegistrar;

} // namespace mirelund::app
