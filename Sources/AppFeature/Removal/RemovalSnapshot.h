#pragma once

// What a removal check reads before the guard judges it: the component's registration, the daemon's health
// answer, its session and the hosts file; and the reading the guard's decision works on, with the update
// handover derived from the session monitor's mark. Plain values; any thread.

#include "AppFeature/Removal/HostsBlockClient.h"
#include "DaemonClient/DaemonHandover.h"
#include "DaemonClient/DaemonHealthState.h"
#include "DaemonClient/DaemonInstallationStatus.h"
#include "MirelundCore/SessionState.h"

#include <optional>

namespace mirelund::app {

struct RemovalSnapshot {
    DaemonInstallationStatus registration;
    DaemonHealthState health;
    // Absent when none runs or it could not be read.
    std::optional<SessionState> session;
    HostsBlock hosts = HostsBlock::unreadable;

    // The daemon reports a session, or one was read.
    [[nodiscard]] bool hasSession() const {
        return (health.kind == DaemonHealthState::Kind::ok && health.health && health.health->hasActiveSession) ||
               session.has_value();
    }

    bool operator==(const RemovalSnapshot&) const = default;
};

struct RemovalReading {
    DaemonInstallationStatus registration;
    DaemonHealthState health;
    std::optional<SessionState> session;
    DaemonHandover handover = DaemonHandover::unknown;
    HostsBlock hosts = HostsBlock::unreadable;

    bool operator==(const RemovalReading&) const = default;
};

} // namespace mirelund::app
