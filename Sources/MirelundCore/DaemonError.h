#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/ErrorObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund {

// Every refusal and failure the daemon reports to a client. The code is what crosses between processes, so a
// case keeps its code for ever; codes 5 and 10 to 13 are not used.
enum class DaemonError : std::int64_t {
    sessionAlreadyActive = 1,
    durationOutOfRange = 2,
    invalidDomain = 3,
    tooManyDomains = 4,
    stateUnreadable = 6,
    hostsWriteFailed = 7,
    removalUnverified = 8,
    invalidSchedule = 9,
    invalidBreaks = 14,
    noRunningSession = 15,
    sessionChanged = 16,
    invalidExtension = 17,
    wouldDelaySchedule = 18,
    invalidApp = 19,
    tooManyApps = 20,
    filterNeededForApps = 21,
    filterOutdatedForApps = 22,
};

// The case names, by which logs name a refusal.
template <>
struct EnumCases<DaemonError> {
    static constexpr std::array cases{
        std::pair{DaemonError::sessionAlreadyActive, std::string_view("sessionAlreadyActive")},
        std::pair{DaemonError::durationOutOfRange, std::string_view("durationOutOfRange")},
        std::pair{DaemonError::invalidDomain, std::string_view("invalidDomain")},
        std::pair{DaemonError::tooManyDomains, std::string_view("tooManyDomains")},
        std::pair{DaemonError::stateUnreadable, std::string_view("stateUnreadable")},
        std::pair{DaemonError::hostsWriteFailed, std::string_view("hostsWriteFailed")},
        std::pair{DaemonError::removalUnverified, std::string_view("removalUnverified")},
        std::pair{DaemonError::invalidSchedule, std::string_view("invalidSchedule")},
        std::pair{DaemonError::invalidBreaks, std::string_view("invalidBreaks")},
        std::pair{DaemonError::noRunningSession, std::string_view("noRunningSession")},
        std::pair{DaemonError::sessionChanged, std::string_view("sessionChanged")},
        std::pair{DaemonError::invalidExtension, std::string_view("invalidExtension")},
        std::pair{DaemonError::wouldDelaySchedule, std::string_view("wouldDelaySchedule")},
        std::pair{DaemonError::invalidApp, std::string_view("invalidApp")},
        std::pair{DaemonError::tooManyApps, std::string_view("tooManyApps")},
        std::pair{DaemonError::filterNeededForApps, std::string_view("filterNeededForApps")},
        std::pair{DaemonError::filterOutdatedForApps, std::string_view("filterOutdatedForApps")}};
};

inline constexpr std::string_view daemonErrorDomain = "com.example.mirelund.daemon.error";

// The case with this code; nothing for a code no case has.
[[nodiscard]] std::optional<DaemonError> daemonErrorFromCode(std::int64_t code);
// The case's sentence, as people read it.
[[nodiscard]] std::string message(DaemonError error);
// The form in which the daemon sends a case: its domain, its code and its sentence.
[[nodiscard]] ErrorObject asErrorObject(DaemonError error);
// The case an error that arrived in a reply stands for: only an error of the daemon's domain with a known
// code is one.
[[nodiscard]] std::optional<DaemonError> daemonErrorFrom(const ErrorObject& error);

} // namespace mirelund
