#pragma once

// Where an update of the daemon stands, judged from one health reading: the daemon runs the application's build,
// another build is still finishing the update, the person must restart, a running session must end first, or
// nothing can be said. Pure; any thread.

#include "DaemonClient/DaemonHealthState.h"
#include "MirelundCore/Date.h"

#include <optional>
#include <string>

namespace mirelund::app {

enum class DaemonHandover {
    inStep,
    finishing,
    restartNeeded,
    waitingForSession,
    unknown,
};

// How long another build may take to finish an update, from the moment the difference was first seen.
inline constexpr double handoverGrace = 60;

// `dueSince` is when the application first saw another build answer (the session monitor's mark); `hasSession`
// whether a session runs as the caller sees it. A refusal counts as another build without a session.
[[nodiscard]] DaemonHandover judgeHandover(const DaemonHealthState& health, const std::string& ownBuild,
                                           bool hasSession, std::optional<Date> dueSince, Date now);

// Seconds from `now` to the first of the two looks, 30 s and 60 s after `dueSince`, that is still ahead; none once
// both have come (a mark that is exactly now has come).
[[nodiscard]] std::optional<double> nextHandoverLook(Date dueSince, Date now);

} // namespace mirelund::app
