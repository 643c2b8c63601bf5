#pragma once

// What the application asks the notification centre to show: a notice with its identifier, words and level,
// delivered at once or, with a calendar trigger, at a local weekday and time.

#include <optional>
#include <string>

namespace mirelund::platform {

// How far a notice may break into what the user is doing. A time-sensitive notice stays on screen until the
// moment it warns of has come, where an ordinary one goes after the desktop's few seconds.
enum class InterruptionLevel { active, timeSensitive };

// A weekly local time: `weekday` 1 (Sunday) to 7 (Saturday), `hour` 0 to 23, `minute` 0 to 59.
struct CalendarTrigger {
    int weekday = 1;
    int hour = 0;
    int minute = 0;
    bool repeats = false;

    bool operator==(const CalendarTrigger&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    InterruptionLevel level = InterruptionLevel::active;
    // Absent: delivered at once.
    std::optional<CalendarTrigger> trigger;

    bool operator==(const NotificationRequest&) const = default;
};

// Whether the application's notices can reach the user.
enum class NotificationAuthorization { notDetermined, denied, authorized };

// Why a notice was not shown: the step that failed and what it said.
struct NotificationError {
    std::string step;
    std::string reason;

    [[nodiscard]] std::string describe() const { return step + ": " + reason; }
    bool operator==(const NotificationError&) const = default;
};

} // namespace mirelund::platform
