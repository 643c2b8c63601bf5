/*
 * Turns each enabled schedule into one repeating warning per chosen weekday, all sharing a text
 * built from the schedule alone. The lead time is taken off the start, and a result before
 * midnight is moved to the previous day.
 */
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/QuotedListNames.h"
#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/Typography.h"

namespace mirelund::app {

std::vector<PlannedNotification> ScheduleNotificationPlan::notifications(std::span<const Schedule> schedules) {
    constexpr int kMinutesPerDay = 1'440;
    std::vector<PlannedNotification> planned;
    for (const auto& schedule : schedules) {
        if (!schedule.isEnabled) continue;
        const int warning = schedule.startMinute - leadTime;
        const auto text = body(schedule);
        for (const int weekday : schedule.weekdays) {
            const bool dayBefore = warning < 0;
            // A start at 00:03 on Sunday (weekday 1) gives 3 - 5 = -2, so the warning fires at
            // minute 1438, 23:58 on Saturday (7), though its identifier still ends in 1. A start
            // at 00:05 gives 0 and stays on its own day.
            const int minute = dayBefore ? warning + kMinutesPerDay : warning;
            const int firesOn = dayBefore ? (weekday == 1 ? 7 : weekday - 1) : weekday;
            planned.push_back({schedule.id.text() + "-" + std::to_string(weekday), firesOn, minute / 60, minute % 60,
                               schedule.name, text});
        }
    }
    return planned;
}

std::string ScheduleNotificationPlan::body(const Schedule& schedule) {
    std::vector<std::string> names;
    // The names and counts are the schedule's own copies; the saved lists are not consulted.
    for (const auto& ref : schedule.blocklists) names.push_back(ref.name);
    return "Scheduled " + windowDescription(schedule) + std::string(Typography::separator) +
           Blocklist::contents(static_cast<long>(schedule.domains.size()), static_cast<long>(schedule.apps.size())) +
           " from " + ListNames::quoted(names);
}

bool ScheduleNotificationPlan::isWarning(std::string_view identifier) {
    // The notification client removes pending warnings by the same rule.
    return isWeeklyWarningIdentifier(identifier);
}

std::string windowDescription(const Schedule& schedule) {
    return ClockTime::window(schedule.startMinute, schedule.duration);
}

} // namespace mirelund::app
