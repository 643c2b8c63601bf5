/*
 * Registers and unregisters the daemon through the services in its settings and reports where the
 * registration stands. The bundle's place is judged before the service's status: outside the
 * Applications folder, currentStatus does not ask the service and registerDaemon refuses. Both
 * changes end by reading the status anew, so their result is what currentStatus finds, not what
 * the change was meant to achieve.
 */
#include "DaemonClient/DaemonRegistrar.h"

#include "MirelundCore/Identities.h"

#include <fmt/format.h>

namespace mirelund::app {

namespace {

using Kind = DaemonInstallationStatus::Kind;

// Several answers share `notRegistered`, so that kind alone does not tell an unregistered daemon
// from an unfamiliar status.
[[nodiscard]] Kind mapped(platform::ServiceStatus status) {
    switch (status) {
    case platform::ServiceStatus::enabled: return Kind::enabled;
    case platform::ServiceStatus::requiresApproval: return Kind::requiresApproval;
    case platform::ServiceStatus::notFound: return Kind::plistNotFound;
    case platform::ServiceStatus::notRegistered:
    case platform::ServiceStatus::other: return Kind::notRegistered;
    }
    return Kind::notRegistered;
}

} // namespace

bool DaemonRegistrar::isInApplicationsFolder(const std::string& path, const std::filesystem::path& applicationsFolder,
                                             const std::function<bool(const std::filesystem::path&)>& fileExists) {
    // The slash keeps "/Applications2/M.app" from matching "/Applications", and the size test
    // rules out the bare "/Applications/". The comparison is on text, so the folder must be given
    // without a trailing slash and both paths in the same form. The file system is asked last, for
    // a path that has matched.
    const auto prefix = applicationsFolder.string() + "/";
    return path.starts_with(prefix) && path.size() > prefix.size() && fileExists(path);
}

bool DaemonRegistrar::isInApplicationsFolder() const {
    return isInApplicationsFolder(settings_.bundle.string(), settings_.applicationsFolder, settings_.fileExists);
}

DaemonInstallationStatus DaemonRegistrar::currentStatus() const {
    const auto& log = settings_.log;
    if (!isInApplicationsFolder()) {
        log.debug(fmt::format("status: app is at {}, not /Applications", settings_.bundle.string()));
        return DaemonInstallationStatus::appNotInApplicationsFolder(settings_.bundle.string());
    }
    const DaemonInstallationStatus status{mapped(settings_.services.status()), {}};
    log.debug(fmt::format("status: {}", status.describe()));
    return status;
}

std::expected<DaemonInstallationStatus, RegistrationFailure> DaemonRegistrar::registerDaemon() const {
    const auto& log = settings_.log;
    log.notice(fmt::format("register: plist={} bundle={}", DaemonIdentity::plistName, settings_.bundle.string()));
    // Checked before the service is called, so a refusal changes nothing in the system. It is
    // returned as an `other` failure with its own domain, and callers handle it like one from the
    // service.
    if (!isInApplicationsFolder()) {
        log.error("register: refused, app is not in /Applications");
        return std::unexpected(
            RegistrationFailure::other(std::string(kPreconditionDomain), 0, std::string(kPreconditionMessage)));
    }
    if (auto registered = settings_.services.registerDaemon(); !registered) {
        const auto& error = registered.error();
        const auto failure = RegistrationFailure::classify(error);
        // The raw domain and code are logged beside the mapped failure, because the caller
        // receives the mapped one alone.
        log.error(fmt::format("register: failed domain={} code={} mapped={} {}", error.domain, error.code,
                              failure.describe(), error.description));
        return std::unexpected(failure);
    }
    // Acceptance does not mean that the daemon may run: the status can be `requiresApproval`, so
    // callers must look at the returned kind.
    auto status = currentStatus();
    log.notice(fmt::format("register: accepted, status is now {}", status.describe()));
    return status;
}

// The bundle's place is not checked first, so a registration can be removed from anywhere. Outside
// the Applications folder, success then returns `appNotInApplicationsFolder`, not `notRegistered`.
std::expected<DaemonInstallationStatus, RegistrationFailure> DaemonRegistrar::unregisterDaemon() const {
    const auto& log = settings_.log;
    log.notice(fmt::format("unregister: plist={}", DaemonIdentity::plistName));
    if (auto unregistered = settings_.services.unregisterDaemon(); !unregistered) {
        const auto& error = unregistered.error();
        const auto failure = RegistrationFailure::classify(error);
        log.error(fmt::format("unregister: failed domain={} code={} mapped={}", error.domain, error.code,
                              failure.describe()));
        return std::unexpected(failure);
    }
    auto status = currentStatus();
    log.notice(fmt::format("unregister: accepted, status is now {}", status.describe()));
    return status;
}

void DaemonRegistrar::openLoginItemsSettings() const {
    settings_.log.notice("opening System Settings > Login Items & Extensions");
}

} // namespace mirelund::app
