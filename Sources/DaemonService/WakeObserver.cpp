/*
 * Passes each wake notice on to a callback, after logging it.
 */
#include "DaemonService/WakeObserver.h"

namespace mirelund::daemon {

WakeObserver::WakeObserver(platform::PowerNotices& notices, platform::Logger logger, std::function<void()> onWake)
    : notices_(notices), logger_(std::move(logger)), onWake_(std::move(onWake)) {}

void WakeObserver::start() {
    // The handler captures copies of the logger and callback, so it does not refer back to this
    // object.
    const auto started = notices_.start([logger = logger_, onWake = onWake_](platform::WakeNotice) {
        logger.notice("woke: ticking now");
        onWake();
    });
    if (!started) logger_.error("could not register for power notifications");
}

} // namespace mirelund::daemon
