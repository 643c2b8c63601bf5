/*
 * Sorts each schedule whose window is open into either the skipped map or a list of candidates,
 * then picks one candidate and skips the others. The checks in the loop run in the order of the
 * reasons, so moving one changes which reason is given. When a session runs, no schedule reaches
 * the candidates and no start comes out.
 */
#include "DaemonCore/ScheduleEvaluator.h"

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/SessionLimits.h"

#include <algorithm>
#include <vector>

namespace mirelund::daemon {

ScheduleDecision ScheduleEvaluator::decide(const ScheduleSet& set, Date now, const Calendar& calendar,
                                           bool hasSession) {
    ScheduleDecision decision;
    std::vector<ScheduleDecision::Start> candidates;
    for (const auto& schedule : set.schedules) {
        const auto occurrence = schedule.occurrence(now, calendar);
        if (!occurrence) continue;
        const auto skip = [&](ScheduleSkipReason reason) { decision.skipped.emplace(schedule.id, reason); };
        if (!schedule.isEnabled) {
            skip(ScheduleSkipReason::paused);
            continue;
        }
        // An equal or later firing counts, so a clock set back cannot start an occurrence again.
        if (const auto fired = set.lastFired.find(schedule.id);
            fired != set.lastFired.end() && fired->second >= *occurrence) {
            skip(ScheduleSkipReason::alreadyFired);
            continue;
        }
        const double remaining = (*occurrence + schedule.duration) - now;
        // A shorter session could not be started. Written so that a time that is not a number is too little.
        if (!(remaining >= SessionLimits::minimum)) {
            skip(ScheduleSkipReason::windowNearlyOver);
            continue;
        }
        if (hasSession) {
            skip(ScheduleSkipReason::sessionRunning);
            continue;
        }
        const double late = now - *occurrence;
        // A 3600-second window opened 600 seconds ago gives a duration of 3000 and an offset of
        // 600.
        candidates.push_back({schedule, *occurrence, std::min(schedule.duration, remaining), late > 0 ? late : 0});
    }

    const auto winner = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return Schedule::resolvesBefore(a.schedule, a.occurrence, b.schedule, b.occurrence);
    });
    // With no candidates the winner is the end iterator, so nothing is skipped here and the start
    // stays empty.
    for (auto candidate = candidates.begin(); candidate != candidates.end(); ++candidate)
        if (candidate != winner) decision.skipped.emplace(candidate->schedule.id, ScheduleSkipReason::sessionRunning);
    if (winner != candidates.end()) decision.start = std::move(*winner);
    return decision;
}

} // namespace mirelund::daemon
