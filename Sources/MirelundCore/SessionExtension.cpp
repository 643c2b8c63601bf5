#include "MirelundCore/SessionExtension.h"

#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/SessionLimits.h"
#include "MirelundCore/SessionState.h"

#include <algorithm>
#include <cmath>

namespace mirelund {
namespace {

// The least of an occurrence's window that must be left when the session ends for the daemon to start it.
constexpr double kLeastLeft = 60;
// Floating-point slack when skipping starts that cannot count; far wider than any rounding of a date.
constexpr double kSkipMargin = 1;

// The occurrence of `schedule` that the extension would delay, if any: first one that has begun without
// firing, then those that begin before `newEnd`, in order.
std::optional<Date> delayedOccurrence(const Schedule& schedule, Date newEnd, Date currentEnd,
                                      const SessionState& session, const ScheduleSet& schedules, Date now,
                                      const Calendar& calendar) {
    const auto outlastsSession = [&](Date start) { return currentEnd <= start + schedule.duration - kLeastLeft; };
    if (session.scheduleID != schedule.id) {
        if (const auto begun = schedule.occurrence(now, calendar)) {
            const auto fired = schedules.lastFired.find(schedule.id);
            const bool waiting = fired == schedules.lastFired.end() || fired->second < *begun;
            if (waiting && outlastsSession(*begun)) return begun;
        }
    }
    // Starts whose window ends before the session does are never delayed; skipping them rather than stepping
    // through them keeps the search short even for a session that claims to run for years.
    const Date from = std::max(now, currentEnd - (schedule.duration - kLeastLeft) - kSkipMargin);
    for (auto start = schedule.nextOccurrence(from, calendar); start && *start < newEnd;
         start = schedule.nextOccurrence(*start, calendar))
        if (outlastsSession(*start)) return start;
    return std::nullopt;
}

} // namespace

bool SessionExtension::isValid(double amount) {
    return amount > 0 && amount <= SessionLimits::maximum && std::fmod(amount, 60) == 0;
}

std::array<SessionExtension::Option, SessionExtension::amounts.size()>
SessionExtension::options(const SessionState& session, double remaining, const ScheduleSet& schedules, Date now,
                          const Calendar& calendar) {
    std::array<Option, amounts.size()> offered;
    for (std::size_t index = 0; index < amounts.size(); ++index)
        offered[index] = {amounts[index], refusal(amounts[index], session, remaining, schedules, now, calendar)};
    return offered;
}

std::optional<SessionExtension::Refusal> SessionExtension::refusal(double amount, const SessionState& session,
                                                                   double remaining, const ScheduleSet& schedules,
                                                                   Date now, const Calendar& calendar) {
    const Date currentEnd = now + remaining;
    const auto delayed = firstDelayed(currentEnd + amount, currentEnd, session, schedules, now, calendar);
    if (delayed && delayed->occurrence <= now) return Refusal::scheduleWaiting(delayed->schedule.name);
    if (amount + session.totalDuration > SessionLimits::maximum) return Refusal::beyondMaximum();
    if (delayed) return Refusal::scheduleStarts(delayed->schedule.name, delayed->occurrence);
    return std::nullopt;
}

std::optional<SessionExtension::Delayed> SessionExtension::firstDelayed(Date newEnd, Date currentEnd,
                                                                        const SessionState& session,
                                                                        const ScheduleSet& schedules, Date now,
                                                                        const Calendar& calendar) {
    const Schedule* first = nullptr;
    Date firstOccurrence;
    for (const auto& schedule : schedules.schedules) {
        if (!schedule.isEnabled) continue;
        const auto occurrence = delayedOccurrence(schedule, newEnd, currentEnd, session, schedules, now, calendar);
        if (occurrence && (!first || Schedule::resolvesBefore(schedule, *occurrence, *first, firstOccurrence))) {
            first = &schedule;
            firstOccurrence = *occurrence;
        }
    }
    if (!first) return std::nullopt;
    return Delayed{*first, firstOccurrence};
}

} // namespace mirelund
