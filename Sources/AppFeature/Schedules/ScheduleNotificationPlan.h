#pragma once

// The weekly warnings: a notice five minutes before every weekly block, naming the schedule and saying what it
// will block and when. The plan is pure: it maps the schedules to repeating weekly notices, which the
// notification client puts in place of every pending warning, so the notification centre delivers them even
// while the application is not running. Each pair of schedule and weekday has one identifier, the schedule's
// identifier, "-" and its weekday, also when the warning falls on the day before.

#include "DaemonClient/UserNotificationClient.h"
#include "MirelundCore/Schedule.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

namespace ScheduleNotificationPlan {

// Minutes between a warning and its block.
inline constexpr int leadTime = 5;

// The enabled schedules' warnings, schedule by schedule, each one's weekdays ascending. A start before 00:05
// is warned of on the day before (Saturday before Sunday).
[[nodiscard]] std::vector<PlannedNotification> notifications(std::span<const Schedule> schedules);
// "Scheduled 09:00–11:00 · 12 sites from “Social”".
[[nodiscard]] std::string body(const Schedule& schedule);
// Whether an identifier has a warning's form: a UUID, "-", and a weekday 1 to 7. Other notices never do, and
// the warnings of deleted schedules still do, so replacing the plan removes them.
[[nodiscard]] bool isWarning(std::string_view identifier);

} // namespace ScheduleNotificationPlan

// A schedule's window, "09:00–11:00"; one that runs past midnight ends at the earlier clock time.
[[nodiscard]] std::string windowDescription(const Schedule& schedule);

} // namespace mirelund::app
