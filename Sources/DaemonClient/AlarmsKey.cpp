/*
 * Builds the live alarms on the platform's timerfd implementation, giving it the registry's main
 * queue.
 */
#include "DaemonClient/AlarmsKey.h"

#include "Platform/Clocks/TimerFdAlarms.h"

namespace mirelund::app {

AlarmsKey::Value AlarmsKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<platform::TimerFdAlarms>(values.mainQueue());
}

} // namespace mirelund::app
