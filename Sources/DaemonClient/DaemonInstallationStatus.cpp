/*
 * Renders the installation status as log text, adding the path for the one kind that carries it.
 */
#include "DaemonClient/DaemonInstallationStatus.h"

#include <fmt/format.h>

namespace mirelund::app {

std::string DaemonInstallationStatus::describe() const {
    switch (kind) {
    case Kind::appNotInApplicationsFolder:
        return fmt::format("appNotInApplicationsFolder(currentPath: \"{}\")", currentPath);
    case Kind::notRegistered: return "notRegistered";
    case Kind::requiresApproval: return "requiresApproval";
    case Kind::enabled: return "enabled";
    case Kind::plistNotFound: return "plistNotFound";
    }
    // Reached only by a value outside the enum, which reads like the default kind.
    return "notRegistered";
}

} // namespace mirelund::app
