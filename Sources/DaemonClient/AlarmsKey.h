#pragma once

#include "Platform/Clocks/Alarms.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <memory>

namespace mirelund::app {

// The waits of the application's models that must hold across suspend and clock changes, on the main queue,
// and the clock-change notice: the system's in the running application; a test puts the virtual clock's in
// place.
struct AlarmsKey {
    using Value = std::shared_ptr<platform::Alarms>;
    static Value liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<AlarmsKey> alarms;

} // namespace mirelund::app
