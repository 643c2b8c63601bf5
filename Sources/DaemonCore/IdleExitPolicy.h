#pragma once

#include "DaemonCore/RequestQuiet.h"

namespace mirelund::daemon::IdleExitPolicy {

// How long no request must have come before an idle daemon exits.
inline constexpr double idlePeriod = 60;

// Whether the daemon exits for want of work: no session, no stuck block, no schedules file (even one whose
// schedules are all disabled keeps it up), and no request for at least `idlePeriod`.
[[nodiscard]] bool shouldExit(bool hasSession, bool isStuck, RequestQuiet sinceLastRequest, bool hasSchedules);

} // namespace mirelund::daemon::IdleExitPolicy
