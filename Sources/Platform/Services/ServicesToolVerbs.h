#pragma once

#include <sysexits.h>

#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The one verb mirelund-services takes, as the application passes it through pkexec.
enum class ServicesToolVerb {
    registerDaemon,
    unregisterDaemon,
    activateFilter,
    deactivateFilter,
    enableFiltering,
    disableFiltering,
    removeFiltering,
    // Unregisters the units and stops the daemon, for a removal that must see it gone.
    removeDaemon,
    // What the installer placed outside the bundle, and the command's link.
    removePlaced,
    // Those, and the bundle itself.
    removeInstallation,
    // Reads an update package on standard input and installs it in place of the bundle.
    installUpdate,
    // Copies the tool's own bundle into the Applications folder.
    moveToApplications,
};

[[nodiscard]] std::string_view argument(ServicesToolVerb verb);
// Only the exact text of a verb.
[[nodiscard]] std::optional<ServicesToolVerb> parseServicesToolVerb(std::string_view text);
// "register|unregister|…".
[[nodiscard]] std::string servicesToolUsage();

// The tool's exit statuses for an activation whose bundle holds no filter, or a filter that is not ours.
inline constexpr int kNoFilterInBundle = EX_NOINPUT;
inline constexpr int kFilterNotOurs = EX_DATAERR;
// The tool's exit status for a move into the Applications folder that found something already there.
inline constexpr int kAlreadyInApplications = EX_CANTCREAT;

} // namespace mirelund::platform
