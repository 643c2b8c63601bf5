/*
 * Builds the record of registrar operations in its live, unimplemented and test forms. The live
 * form binds its operations to one shared registrar, which `liveValue` assembles from the running
 * bundle and the environment's root, together with the systemd manager it asks. The test form is
 * the unimplemented one with two operations replaced. Nothing is queued or cached here, so a live
 * call runs on the caller's thread and blocks it for as long as the registrar does.
 */
#include "DaemonClient/DaemonRegistrarClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/Bundle.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/SystemdServiceManager.h"

namespace mirelund::app {

namespace {

using Kind = DaemonInstallationStatus::Kind;

// The registrar with the manager it asks, kept alive together by the record's operations.
struct LiveRegistrar {
    LiveRegistrar(platform::SystemdServiceManager::Settings manager, std::filesystem::path bundle,
                  std::filesystem::path applications, platform::Logger log)
        : services(std::move(manager)),
          registrar({
              .services = services,
              .bundle = std::move(bundle),
              .applicationsFolder = std::move(applications),
              .fileExists = [](const std::filesystem::path& path) { return std::filesystem::exists(path); },
              .log = std::move(log),
          }) {}

    // Declared before `registrar`, which keeps a reference to it: members are built in this order
    // and destroyed in reverse, so the reference holds for the registrar's whole life. A copy of
    // the struct would still refer to the original's manager, which is why `liveValue` builds it
    // in place and shares it.
    platform::SystemdServiceManager services;
    DaemonRegistrar registrar;
};

} // namespace

DaemonRegistrarClient DaemonRegistrarClient::live(std::shared_ptr<const DaemonRegistrar> registrar) {
    return {
        [registrar] { return registrar->currentStatus(); },
        [registrar] { return registrar->registerDaemon(); },
        [registrar] { return registrar->unregisterDaemon(); },
        [registrar] { registrar->openLoginItemsSettings(); },
    };
}

DaemonRegistrarClient DaemonRegistrarClient::unimplemented(IssueReporter reportIssue) {
    return {
        [reportIssue] {
            reportIssue(unimplementedIssue("DaemonRegistrarClient.currentStatus"));
            return DaemonInstallationStatus{Kind::notRegistered, {}};
        },
        [reportIssue]() -> Result {
            reportIssue(unimplementedIssue("DaemonRegistrarClient.register"));
            return DaemonInstallationStatus{Kind::notRegistered, {}};
        },
        [reportIssue]() -> Result {
            reportIssue(unimplementedIssue("DaemonRegistrarClient.unregister"));
            return DaemonInstallationStatus{Kind::notRegistered, {}};
        },
        [reportIssue] { reportIssue(unimplementedIssue("DaemonRegistrarClient.openLoginItemsSettings")); },
    };
}

DaemonRegistrarClient DaemonRegistrarClient::test(IssueReporter reportIssue) {
    // Starting from the unimplemented form leaves `register_` and `unregister` reporting, so a
    // test that changes the installation must supply its own.
    auto client = unimplemented(std::move(reportIssue));
    client.currentStatus = [] { return DaemonInstallationStatus{Kind::notRegistered, {}}; };
    client.openLoginItemsSettings = [] {};
    return client;
}

DaemonRegistrarClient DaemonRegistrarClient::liveValue(const platform::DependencyValues& values) {
    const auto environment = values[appEnvironment];
    const auto bundle = Bundle::main().url;
    auto held = std::make_shared<LiveRegistrar>(
        platform::SystemdServiceManager::Settings{.contents = bundle / "Contents", .root = environment.root}, bundle,
        platform::applicationsFolder(environment.root), environment.logger("registration"));
    // This pointer addresses the registrar but owns the whole `LiveRegistrar`, so the manager
    // lives until the last copy of an operation is gone.
    return live(std::shared_ptr<const DaemonRegistrar>(held, &held->registrar));
}

} // namespace mirelund::app
