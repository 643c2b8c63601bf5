#pragma once

#include "Platform/Log/Logger.h"
#include "Platform/Power/PowerNotices.h"

#include <functional>

namespace mirelund::daemon {

// Makes the ticker tick as soon as a wake is noticed, since its timers stand still while the system sleeps.
// It never delays sleep. When the notices cannot be started, that is logged once and the ticker goes on with
// its timers alone.
class WakeObserver {
public:
    WakeObserver(platform::PowerNotices& notices, platform::Logger logger, std::function<void()> onWake);

    // Starts listening; called once, and never stopped.
    void start();

private:
    platform::PowerNotices& notices_;
    platform::Logger logger_;
    std::function<void()> onWake_;
};

} // namespace mirelund::daemon
