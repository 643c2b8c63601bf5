#pragma once

// Decides whether removing the background component is safe now. Once a session has started nothing may end
// it early, and without the daemon nobody would clear its block when its time is up; so a removal is allowed
// only when the hosts file was read and holds no complete marked block, never while an enabled component
// reports or was read to run a session, and never while an update handover is finishing.
//
// The guard reads nothing and calls no daemon: callers read a fresh snapshot first (ComponentRemovalClient::
// read). Its one effect is the handover mark it leaves on the session monitor, the same mark every other health
// check of the application sets and clears, so a removal check can start or end the handover grace that the
// rest of the application sees. Every combination of inputs has a verdict.

#include "AppFeature/Removal/RemovalSnapshot.h"
#include "AppFeature/Removal/RemovalVerdict.h"
#include "MirelundCore/Date.h"

#include <string>

namespace mirelund::app {

class SessionMonitor;

namespace RemovalGuard {

// Reports the health answer to the monitor (an answer as `daemonReported`, a refused connection as
// `daemonRefused`; an unreachable or unknown daemon leaves it alone), derives the handover from the mark as it
// then stands, and answers `verdict` of the reading. Main queue only, like the monitor.
[[nodiscard]] RemovalVerdict assess(const RemovalSnapshot& snapshot, SessionMonitor& monitor,
                                    const std::string& appBuild, Date now);

// The decision alone. Pure.
[[nodiscard]] RemovalVerdict verdict(const RemovalReading& reading, Date now);

} // namespace RemovalGuard
} // namespace mirelund::app
