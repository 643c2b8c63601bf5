#pragma once

#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/RegistrationFailure.h"
#include "Platform/Log/Logger.h"
#include "Platform/Services/ServiceManager.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mirelund::app {

// Registers, unregisters and inspects the root daemon with the system's service manager, from the units that
// ship in the application's bundle. It keeps no state: every call asks the manager afresh, and may block while
// it answers (registering, until an administrator has approved it). Wherever the bundle is outside the
// Applications folder, the status is `appNotInApplicationsFolder` without asking the manager, and registering
// is refused, since only a bundle there is root's and can be trusted with a root daemon; unregistering still
// runs. Failures come back as values and are logged at error level with the system's domain and code; nothing
// is retried.
class DaemonRegistrar {
public:
    struct Settings {
        platform::ServiceManager& services;
        // The running application's bundle.
        std::filesystem::path bundle;
        // The Applications folder (platform::applicationsFolder).
        std::filesystem::path applicationsFolder;
        std::function<bool(const std::filesystem::path&)> fileExists;
        // The "registration" category.
        platform::Logger log;
    };

    // The refusal outside the Applications folder.
    static constexpr std::string_view kPreconditionDomain = "com.example.mirelund.precondition";
    static constexpr std::string_view kPreconditionMessage =
        "Mirelund must be in your Applications folder to install its background component.";

    explicit DaemonRegistrar(Settings settings) : settings_(std::move(settings)) {}

    [[nodiscard]] DaemonInstallationStatus currentStatus() const;
    // The status after registering, or why it failed.
    [[nodiscard]] std::expected<DaemonInstallationStatus, RegistrationFailure> registerDaemon() const;
    [[nodiscard]] std::expected<DaemonInstallationStatus, RegistrationFailure> unregisterDaemon() const;
    // This system has no settings page where services are approved: the approval is asked for when
    // registering. Only logs.
    void openLoginItemsSettings() const;

    // True when `path` lies inside `applicationsFolder` (a path that merely begins with its name, or the
    // folder itself, does not) and `fileExists` finds it.
    [[nodiscard]] static bool
    isInApplicationsFolder(const std::string& path, const std::filesystem::path& applicationsFolder,
                           const std::function<bool(const std::filesystem::path&)>& fileExists);

private:
    [[nodiscard]] bool isInApplicationsFolder() const;

    Settings settings_;
};

} // namespace mirelund::app
