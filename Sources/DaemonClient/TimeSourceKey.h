#pragma once

#include "MirelundCore/SystemTimeSource.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <memory>

namespace mirelund::app {

// The clock readings the application's models take: the system's in the running application; a test or
// preview puts a substitute in place.
struct TimeSourceKey {
    using Value = std::shared_ptr<const TimeSource>;
    static Value liveValue(const platform::DependencyValues&) { return std::make_shared<SystemTimeSource>(); }
};
inline constexpr platform::Dependency<TimeSourceKey> timeSource;

} // namespace mirelund::app
