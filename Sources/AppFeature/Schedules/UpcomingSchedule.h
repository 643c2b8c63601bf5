#pragma once

// The next scheduled block as the application words it: which schedule starts next, how soon, and its window.
// Pure; any thread.

#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"

#include <optional>
#include <span>
#include <string>

namespace mirelund {
class Calendar;
}

namespace mirelund::app {

struct UpcomingSchedule {
    // `imminent` when the start is at most 15 minutes away. The popover also tells that the schedules are being
    // read (`checking`), cannot be read now (`unavailable`), or were set aside by the daemon (`unreadable`).
    enum class Kind { none, imminent, armed, checking, unavailable, unreadable };
    static constexpr double imminentWithin = 900;

    Kind kind = Kind::none;
    std::optional<Schedule> schedule;
    std::optional<Date> start;

    // Over the schedules that start again strictly after `now`, the earliest start; equal starts go to the
    // schedule that resolves first.
    [[nodiscard]] static UpcomingSchedule next(std::span<const Schedule> schedules, Date now, const Calendar& calendar);
    // "less than a minute", "1 minute", "14 minutes": whole minutes from `from` to `to`, fraction dropped.
    [[nodiscard]] static std::string countdown(Date to, Date from);
    // The window, with " · with breaks" when the schedule's pattern gives its window a break.
    [[nodiscard]] static std::string window(const Schedule& schedule);

    bool operator==(const UpcomingSchedule&) const = default;
};

} // namespace mirelund::app
