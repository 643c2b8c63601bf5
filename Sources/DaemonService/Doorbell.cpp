/*
 * Posts one named notification per ring and turns the result into at most one log line. Neither
 * function returns anything, so a caller can't tell whether its ring was posted; a failed post
 * shows only as an error with its status.
 */
#include "DaemonService/Doorbell.h"

#include "MirelundCore/Identities.h"

#include <fmt/format.h>

namespace mirelund::daemon {

void FilterDoorbell::ring(const platform::Doorbells& doorbells, const platform::Logger& logger) {
    const auto posted = doorbells.post(FilterIdentity::rulesChangedNotification());
    if (posted) {
        logger.notice("rang the filter's doorbell");
    } else {
        logger.error(fmt::format("could not ring the filter's doorbell: notify status {}", posted.error().code));
    }
}

void SessionDoorbell::ring(const platform::Doorbells& doorbells, const platform::Logger& logger) {
    const auto posted = doorbells.post(DaemonIdentity::sessionChangedNotification);
    if (!posted) {
        logger.error(fmt::format("could not ring the app's doorbell: notify status {}", posted.error().code));
    }
}

} // namespace mirelund::daemon
