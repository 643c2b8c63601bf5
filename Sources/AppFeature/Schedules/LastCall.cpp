/*
 * Finds the next start, judges whether it is close enough to announce and words the notice. The
 * current time comes in as an argument and nothing is kept between calls.
 */
#include "AppFeature/Schedules/LastCall.h"

#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Schedules/UpcomingSchedule.h"

#include <cmath>

namespace mirelund::app {

std::optional<LastCall::Planned> LastCall::next(std::span<const Schedule> schedules, Date after,
                                                const Calendar& calendar) {
    auto upcoming = UpcomingSchedule::next(schedules, after, calendar);
    if (!upcoming.schedule || !upcoming.start) return std::nullopt;
    return Planned{std::move(*upcoming.schedule), *upcoming.start};
}

bool LastCall::isDue(Date start, Date now) {
    const double ahead = start - now;
    // A notice planned 60 s ahead leaves 30 s to spare: 60 passes, 95 is too early, and 0 means
    // the block has begun.
    return ahead > 0 && ahead <= dueWithin;
}

LastCallNotification LastCall::notification(const Planned& planned, Date now) {
    // The identifier depends on the schedule and its start, not on `now`, so LastCallService can
    // recognise a start it has already posted.
    const auto seconds = static_cast<long long>(std::trunc(planned.occurrence.unixSeconds()));
    return {
        "lastcall." + planned.schedule.id.text() + "." + std::to_string(seconds),
        Typography::quoted(planned.schedule.name) + " starts in " +
            UpcomingSchedule::countdown(planned.occurrence, now),
        UpcomingSchedule::window(planned.schedule) + std::string(Typography::separator) +
            "can't be stopped once it starts",
    };
}

} // namespace mirelund::app
