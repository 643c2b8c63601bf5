/*
 * Turns the daemon's refusals into a form that can cross between processes, and back again. On the
 * way out, `asErrorObject` packs a case's domain, code and sentence together. On the way in,
 * `daemonErrorFrom` checks the domain and then lets `daemonErrorFromCode` decide whether the
 * number is a known case. The sentence plays no part in reading an error back, so wording can
 * change without affecting how a reply is understood.
 */
#include "MirelundCore/DaemonError.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/DomainValidator.h"

namespace mirelund {

std::optional<DaemonError> daemonErrorFromCode(std::int64_t code) {
    // The cast is defined for any 64-bit code because the enumeration fixes its underlying type,
    // so unknown numbers can be switched on too. A new case must be listed here as well, or its
    // code reads back as nothing.
    switch (static_cast<DaemonError>(code)) {
    case DaemonError::sessionAlreadyActive:
    case DaemonError::durationOutOfRange:
    case DaemonError::invalidDomain:
    case DaemonError::tooManyDomains:
    case DaemonError::stateUnreadable:
    case DaemonError::hostsWriteFailed:
    case DaemonError::removalUnverified:
    case DaemonError::invalidSchedule:
    case DaemonError::invalidBreaks:
    case DaemonError::noRunningSession:
    case DaemonError::sessionChanged:
    case DaemonError::invalidExtension:
    case DaemonError::wouldDelaySchedule:
    case DaemonError::invalidApp:
    case DaemonError::tooManyApps:
    case DaemonError::filterNeededForApps:
    case DaemonError::filterOutdatedForApps: return static_cast<DaemonError>(code);
    }
    // Reached by codes without a case: 5, for example, matches no label and gives nothing.
    return std::nullopt;
}

std::string message(DaemonError error) {
    switch (error) {
    case DaemonError::sessionAlreadyActive: return "A session is already running. It cannot be ended early.";
    case DaemonError::durationOutOfRange: return "Duration must be between 1 minute and 24 hours.";
    case DaemonError::invalidDomain: return "One or more domains are not valid hostnames.";
    case DaemonError::tooManyDomains:
        // The number comes from the constant `validate` enforces, so sentence and check agree:
        // currently 500.
        return "Too many sites to block at once \u2014 the limit is " + std::to_string(DomainValidator::maxDomains) +
               ".";
    case DaemonError::stateUnreadable: return "The session state file could not be read.";
    case DaemonError::hostsWriteFailed: return "The hosts file could not be updated.";
    case DaemonError::removalUnverified: return "The block could not be confirmed removed.";
    case DaemonError::invalidSchedule: return "That schedule could not be saved.";
    case DaemonError::invalidBreaks: return "Those breaks don't fit in this session.";
    case DaemonError::noRunningSession: return "That session has already ended.";
    case DaemonError::sessionChanged: return "The session changed before the time was added.";
    case DaemonError::invalidExtension: return "That amount of time can't be added.";
    case DaemonError::wouldDelaySchedule: return "That would delay a schedule.";
    case DaemonError::invalidApp: return "That app can\u2019t be blocked.";
    case DaemonError::tooManyApps:
        return "A block can hold at most " + std::to_string(AppValidator::maxApps) + " apps.";
    case DaemonError::filterNeededForApps:
        return "Blocking apps needs Mirelund\u2019s network filter, and it isn\u2019t on.";
    case DaemonError::filterOutdatedForApps:
        return "Blocking apps needs a newer network filter. Restart your Mac to finish the update.";
    }
    // Only a value outside the named cases gets here, and its sentence is empty.
    return {};
}

ErrorObject asErrorObject(DaemonError error) {
    return ErrorObject{std::string(daemonErrorDomain), static_cast<std::int64_t>(error), message(error)};
}

std::optional<DaemonError> daemonErrorFrom(const ErrorObject& error) {
    // Codes have meaning only within their domain: without this test, another domain's code 4
    // would read as `tooManyDomains`.
    if (error.domain != daemonErrorDomain) return std::nullopt;
    return daemonErrorFromCode(error.code);
}

} // namespace mirelund
