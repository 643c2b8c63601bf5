#pragma once

#include "DaemonCore/ScheduleDecision.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/ScheduleSet.h"

namespace mirelund {
class Calendar;
}

namespace mirelund::daemon {

// The one decision behind scheduled starts. Pure: it reads no file, clock or lock, and the same inputs always
// give the same decision. The schedules' identifiers are taken to be distinct, as in every validated set.
struct ScheduleEvaluator {
    // Which schedule of `set` starts a session at `now`, with occurrences reckoned in `calendar`: of the
    // enabled schedules whose window is open, not yet fired for that occurrence and with at least a minute
    // left, the one whose window opened first (ties go to the smaller identifier text) when no session runs.
    // Every other schedule whose window is open is skipped with the first reason that applies to it.
    [[nodiscard]] static ScheduleDecision decide(const ScheduleSet& set, Date now, const Calendar& calendar,
                                                 bool hasSession);
};

} // namespace mirelund::daemon
