#pragma once

// The Gregorian calendar in one time zone, reckoning as the locale "en_US_POSIX" does: the few calendar
// operations that weekly schedules need. A calendar may name the locale of the person it serves, for the words
// shown to them (see `locale`); that never changes a date it reckons. Every program reckons schedule times through this one type, over one calendar
// library, so that they agree on every start.
//
// Local times that a zone skips or passes twice resolve the same way in every operation:
// - a skipped local time is read with the offset in force before the gap, so it lands as far after the gap as
//   it lay inside it (02:30 on a day that jumps from 02:00 to 03:00 becomes 03:30);
// - a repeated local time is its first occurrence (01:30 on a day that falls back from 02:00 to 01:00 is the
//   01:30 before the change).
//
// A calendar is an immutable value: copies are cheap, and any thread may use any calendar at any time.

#include "MirelundCore/Date.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund {

// A day of the calendar. `year` counts astronomically (0 is 1 BC); `month` runs 1 to 12, `day` from 1.
struct CalendarDay {
    int year = 1;
    int month = 1;
    int day = 1;

    bool operator==(const CalendarDay&) const = default;
};

// A time zone identifier that the calendar library does not know.
struct UnknownTimeZone {
    std::string identifier;

    [[nodiscard]] std::string describe() const;

    bool operator==(const UnknownTimeZone&) const = default;
};

class Calendar {
public:
    // The calendar of the zone named by an identifier such as "Europe/Berlin".
    [[nodiscard]] static std::expected<Calendar, UnknownTimeZone> inZone(std::string_view identifier);
    // The calendar of the host's time zone as it is at this call (see HostTimeZone.h): a zone changed while
    // the process runs shows in the next calendar made. A zone that cannot be told is read as UTC's rules.
    [[nodiscard]] static Calendar current();

    [[nodiscard]] const std::string& zoneIdentifier() const { return zoneIdentifier_; }
    // The locale whose words this calendar's texts are in: "en_US_POSIX" unless set by `withLocale`.
    [[nodiscard]] const std::string& locale() const { return locale_; }
    // The same calendar for a person of `locale` (an ICU locale identifier such as "de_DE").
    [[nodiscard]] Calendar withLocale(std::string locale) const;

    // Calendars of the same zone and locale reckon and word everything alike.
    bool operator==(const Calendar& other) const {
        return zoneIdentifier_ == other.zoneIdentifier_ && locale_ == other.locale_;
    }

    // `date` moved by `days` calendar days, keeping its local time of day (resolved as above when that time
    // does not exist once on the new day). Zero days gives `date` itself. Nothing when the calendar cannot
    // reach the day or `date` is not a finite time.
    [[nodiscard]] std::optional<Date> addingDays(int days, Date date) const;
    // The weekday of `date`: 1 Sunday, 2 Monday, … 7 Saturday, whatever the locale's first day of the week.
    [[nodiscard]] std::optional<int> weekday(Date date) const;
    // The day on which `date` falls; a day begins at its local midnight.
    [[nodiscard]] std::optional<CalendarDay> day(Date date) const;
    // The instant of `hour`:`minute`:00 local time on `day`. Fields beyond their range carry over (hour 24 is
    // midnight of the next day). Nothing when the calendar cannot form the instant.
    [[nodiscard]] std::optional<Date> date(CalendarDay day, int hour, int minute) const;

private:
    struct Prototype;

    Calendar(std::string zoneIdentifier, std::shared_ptr<const Prototype> prototype);

    std::string zoneIdentifier_;
    std::string locale_ = "en_US_POSIX";
    std::shared_ptr<const Prototype> prototype_;
};

} // namespace mirelund
