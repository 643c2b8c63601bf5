/*
 * Decides from its arguments alone whether an idle daemon may exit, reading no clock itself.
 */
#include "DaemonCore/IdleExitPolicy.h"

namespace mirelund::daemon::IdleExitPolicy {

bool shouldExit(bool hasSession, bool isStuck, RequestQuiet sinceLastRequest, bool hasSchedules) {
    // Exactly 60 quiet seconds are enough; 59.9 are not.
    return !hasSession && !isStuck && !hasSchedules && sinceLastRequest.seconds() >= idlePeriod;
}

} // namespace mirelund::daemon::IdleExitPolicy
