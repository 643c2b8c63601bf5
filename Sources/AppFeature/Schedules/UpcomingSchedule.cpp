/*
 * Chooses the schedule that starts soonest in one pass over the list, keeping the best candidate
 * and its start, then grades how near that start is and puts its window into words.
 */
#include "AppFeature/Schedules/UpcomingSchedule.h"

#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"
#include "MirelundCore/Calendar/Calendar.h"

namespace mirelund::app {

UpcomingSchedule UpcomingSchedule::next(std::span<const Schedule> schedules, Date now, const Calendar& calendar) {
    const Schedule* first = nullptr;
    Date firstStart;
    for (const auto& schedule : schedules) {
        const auto start = schedule.nextOccurrence(now, calendar);
        if (!start) continue;
        // The first schedule with a start is taken unconditionally, so firstStart is compared only
        // once it holds a real date.
        if (first == nullptr || Schedule::resolvesBefore(schedule, *start, *first, firstStart)) {
            first = &schedule;
            firstStart = *start;
        }
    }
    if (first == nullptr) return {};
    // The bound is inclusive: 900 seconds away is imminent, 901 is armed.
    const auto kind = firstStart - now <= imminentWithin ? Kind::imminent : Kind::armed;
    return {kind, *first, firstStart};
}

std::string UpcomingSchedule::countdown(Date to, Date from) { return LengthText::countdown(to - from); }

std::string UpcomingSchedule::window(const Schedule& schedule) {
    auto text = windowDescription(schedule);
    // A break pattern that doesn't fit the duration is left unmentioned.
    if (schedule.breaks && schedule.breaks->fits(schedule.duration))
        text += std::string(Typography::separator) + "with breaks";
    return text;
}

} // namespace mirelund::app
