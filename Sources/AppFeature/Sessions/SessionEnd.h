#pragma once

// The notice that a session is over: "session-end.<SESSION UUID>", titled with the schedule's name in
// typographic quotes ("“Mornings” is over") or "Session over", and saying what is no longer blocked. An end
// noticed more than `slack` seconds after it happened is no longer news.

#include "DaemonClient/SessionMonitorSurroundings.h"
#include "MirelundCore/SessionState.h"

namespace mirelund::app::SessionEnd {

inline constexpr double slack = 120;

[[nodiscard]] inline bool isNews(double overdue) { return overdue <= slack; }
[[nodiscard]] SessionEndNotification notification(const SessionState& ended);

} // namespace mirelund::app::SessionEnd
