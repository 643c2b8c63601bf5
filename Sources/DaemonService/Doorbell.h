#pragma once

#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Log/Logger.h"

namespace mirelund::daemon {

// Tells the filter to fetch its rules again. A ring that cannot be posted is logged and not retried: the next
// ring that gets through carries the change. Safe from any thread.
namespace FilterDoorbell {
void ring(const platform::Doorbells& doorbells, const platform::Logger& logger);
} // namespace FilterDoorbell

// Tells the application to read the session again; only a failure is logged. Safe from any thread.
namespace SessionDoorbell {
void ring(const platform::Doorbells& doorbells, const platform::Logger& logger);
} // namespace SessionDoorbell

} // namespace mirelund::daemon
