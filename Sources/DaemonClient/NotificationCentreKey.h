#pragma once

#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Notifications/NotificationCentre.h"

#include <memory>

namespace mirelund::app {

// The process's one notification centre, which keeps the planned notices: the desktop's notification server
// on the session bus, called on a queue of its own, with triggers firing on the main queue by the system's
// wall clock and the host's calendar, and notices put into the words of `wording` (WordingKey.h).
struct NotificationCentreKey {
    using Value = std::shared_ptr<platform::NotificationCentre>;
    static Value liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<NotificationCentreKey> notificationCentre;

} // namespace mirelund::app
