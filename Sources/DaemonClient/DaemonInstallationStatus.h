#pragma once

#include <string>

namespace mirelund::app {

// Where the daemon's registration with the system stands, as the application shows it.
struct DaemonInstallationStatus {
    enum class Kind {
        // The bundle is not in the Applications folder; `currentPath` says where it is.
        appNotInApplicationsFolder,
        // Not registered; also any answer of the system this build does not know.
        notRegistered,
        // Registered, and held back until an administrator allows it to run.
        requiresApproval,
        enabled,
        // The bundle lacks the daemon's units.
        plistNotFound,
    };

    Kind kind = Kind::notRegistered;
    std::string currentPath; // only for appNotInApplicationsFolder

    [[nodiscard]] static DaemonInstallationStatus appNotInApplicationsFolder(std::string currentPath) {
        return {Kind::appNotInApplicationsFolder, std::move(currentPath)};
    }
    [[nodiscard]] bool isInstalled() const { return kind == Kind::enabled; }
    // As the log shows it: "enabled", or "appNotInApplicationsFolder(currentPath: \"/home/a/Mirelund.app\")".
    [[nodiscard]] std::string describe() const;

    bool operator==(const DaemonInstallationStatus&) const = default;
};

} // namespace mirelund::app
