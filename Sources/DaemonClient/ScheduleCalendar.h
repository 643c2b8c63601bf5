#pragma once

#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <optional>

namespace mirelund::app {

// The one calendar in which the application computes every weekly schedule, its occurrences and its warnings:
// Gregorian, in the locale "en_US_POSIX" (so weekdays run from 1, Sunday, to 7, Saturday, whatever the user's
// own locale), in the host's time zone as it is at each use, so that a change of the system's zone shows at
// once, even in a value read before it. A fixed calendar keeps its zone.
class ScheduleCalendar {
public:
    [[nodiscard]] static ScheduleCalendar autoupdatingCurrent() { return ScheduleCalendar(std::nullopt); }
    [[nodiscard]] static ScheduleCalendar fixed(Calendar calendar) { return ScheduleCalendar(std::move(calendar)); }

    // The calendar in force now.
    [[nodiscard]] Calendar calendar() const { return fixed_ ? *fixed_ : Calendar::current(); }

private:
    explicit ScheduleCalendar(std::optional<Calendar> fixed) : fixed_(std::move(fixed)) {}
    std::optional<Calendar> fixed_;
};

// Live and preview: the host's zone as it changes. Test: the same calendar fixed in "GMT".
struct ScheduleCalendarKey {
    using Value = ScheduleCalendar;
    static Value liveValue(const platform::DependencyValues&) { return ScheduleCalendar::autoupdatingCurrent(); }
    static Value testValue(const platform::DependencyValues&) {
        return ScheduleCalendar::fixed(Calendar::inZone("GMT").value());
    }
};
inline constexpr platform::Dependency<ScheduleCalendarKey> scheduleCalendar;

// Whether the application offers its shortcut phrases by name. There is no voice assistant here, but each phrase
// is a desktop action's name and has a command a person can type, both always installed; tests offer none.
struct SiriIsOfferedKey {
    using Value = bool;
    static Value liveValue(const platform::DependencyValues&) { return true; }
    static Value testValue(const platform::DependencyValues&) { return false; }
};
inline constexpr platform::Dependency<SiriIsOfferedKey> siriIsOffered;

} // namespace mirelund::app
