#pragma once

// The editable form of one weekly schedule, as the schedule editor changes it and the schedules model checks
// and sends it. It holds what the user chose (lists by identifier, a start minute and a length); `schedule`
// turns it into what the daemon needs (list references with names, the lists' sites and apps, a break pattern
// only when it fits). Everything here is a pure function of the draft and of the lists given; nothing is
// stored and nothing fails: a draft that cannot become a schedule gives none.

#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/Uuid.h"

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace mirelund {
class Calendar;
}

namespace mirelund::app {

struct ScheduleDraft {
    // The daemon's tick can miss a shorter window altogether.
    static constexpr double shortestWindow = 80;
    static constexpr double longestWindow = 86'400;
    // Monday first, whatever the locale's first weekday.
    static constexpr std::array<int, 7> weekdayOrder{2, 3, 4, 5, 6, 7, 1};

    // Absent until the schedule is first saved.
    std::optional<Uuid> id;
    // As typed: trimmed only when checked and sent.
    std::string name;
    bool isEnabled = true;
    // 1 Sunday … 7 Saturday.
    std::set<int> weekdays{2, 3, 4, 5, 6};
    int startMinute = 540;
    double duration = 7'200;
    // May still name lists deleted since they were chosen.
    std::set<Uuid> blocklistIDs;
    std::optional<BreakPattern> breaks;

    // A new schedule's draft: Monday to Friday, 09:00 to 11:00, no lists, no breaks.
    ScheduleDraft() = default;
    // The draft of a stored schedule; its effective-from time, sites and apps are not kept.
    explicit ScheduleDraft(const Schedule& schedule);

    // The first rule the draft breaks, as the sentence shown to the user; none when it passes. Whether the
    // chosen lists still exist is not looked at here.
    [[nodiscard]] std::optional<std::string> validationMessage() const;
    // The schedule to send, built over `lists` (the current lists in saved order): none when the draft is
    // invalid, when none of its lists exists any more, or when they cannot be blocked together. A deleted
    // list simply drops out, and a break pattern that does not fit the window is dropped, not refused.
    [[nodiscard]] std::optional<Schedule> schedule(std::span<const Blocklist> lists) const;
    // "12 sites from Social + News"; none when none of the chosen lists exists.
    [[nodiscard]] std::optional<std::string> total(std::span<const Blocklist> lists) const;

    // The start and end as times on 1 January 2000 in `calendar`, for a time picker; the Unix epoch when the
    // calendar cannot form the date.
    [[nodiscard]] Date startTime(const Calendar& calendar) const;
    [[nodiscard]] Date endTime(const Calendar& calendar) const;
    // Takes the picked hour and minute. Moving the start keeps the length; an end at or before the start
    // reads as the next day's, and an end equal to the start as no length at all.
    void setStartTime(Date date, const Calendar& calendar);
    void setEndTime(Date date, const Calendar& calendar);
    // The pickers' day and back: a minute of the day as that time on 1 January 2000 (the Unix epoch when the
    // calendar cannot form it), and the hour and minute of a date as minutes after its local midnight (0 when
    // the calendar cannot place it).
    [[nodiscard]] static Date pickerTime(int minuteOfDay, const Calendar& calendar);
    [[nodiscard]] static int minuteOfDay(Date date, const Calendar& calendar);

    // The very short stand-alone symbol of a weekday in the calendar's locale ("M" for Monday, "D" for Tuesday
    // in German); "?" outside 1 to 7 or when the locale's data has no week of seven.
    [[nodiscard]] static std::string weekdaySymbol(int weekday, const Calendar& calendar);

    bool operator==(const ScheduleDraft&) const = default;
};

} // namespace mirelund::app
