#pragma once

// The last call: one time-sensitive notice a minute before a weekly schedule starts its block, with the
// schedule's name, how soon it starts, its window and that it cannot be stopped. These are the pure rules; the
// service that sleeps until the moment and re-checks before posting is LastCallService.

#include "DaemonClient/UserNotificationClient.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"

#include <optional>
#include <span>
#include <string>

namespace mirelund {
class Calendar;
}

namespace mirelund::app {

namespace LastCall {

// Seconds between the notice and the start.
inline constexpr double lead = 60;
// A start further away than this when the notice is due gets none: it was planned too early to trust.
inline constexpr double dueWithin = 90;

struct Planned {
    Schedule schedule;
    Date occurrence;

    [[nodiscard]] Date postAt() const { return occurrence - lead; }
    bool operator==(const Planned&) const = default;
};

// The schedule that starts next strictly after `after`, with that start; ties go to the schedule that
// resolves first.
[[nodiscard]] std::optional<Planned> next(std::span<const Schedule> schedules, Date after, const Calendar& calendar);
// Whether `start` lies more than 0 s and at most 90 s after `now`.
[[nodiscard]] bool isDue(Date start, Date now);
// "lastcall.<UUID>.<whole Unix seconds>"; the title counts down from `now`.
[[nodiscard]] LastCallNotification notification(const Planned& planned, Date now);

} // namespace LastCall

} // namespace mirelund::app
