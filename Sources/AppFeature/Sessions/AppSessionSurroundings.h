#pragma once

// The application's side of the session monitor: its notices' words (BreakNotice, SessionEnd), the clock time
// at which blocking resumes (rounded down to the minute, in the user's locale and calendar), and the
// preferences it reads and keeps, from the application's preference registry. The component's status, the
// hosts file's state come from their clients, given here as operations; notices are posted through the
// notification client.
//
// The shared values must outlive the record's operations.

#include "DaemonClient/SessionMonitorSurroundings.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Preferences/SharedValues.h"

#include <functional>
#include <string>

namespace mirelund::app {

[[nodiscard]] SessionMonitorSurroundings appSessionSurroundings(platform::SharedValues& shared, std::string locale,
                                                                Calendar calendar,
                                                                std::function<bool()> componentEnabled,
                                                                std::function<HostsRegionState()> hostsState,
                                                                UserNotificationClient notifications);

} // namespace mirelund::app
