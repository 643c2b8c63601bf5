#include "MirelundCore/Calendar/Calendar.h"

#include "MirelundCore/Calendar/CalendarLibrary.h"
#include "MirelundCore/Calendar/HostTimeZone.h"
#include "MirelundCore/Text/UnicodeLibrary.h"

#include <cmath>
#include <cstdlib>
#include <unicode/ucal.h>

namespace mirelund {
namespace {

struct CalendarClose {
    void operator()(UCalendar* calendar) const { calendarLibrary().close(calendar); }
};
using CalendarHandle = std::unique_ptr<UCalendar, CalendarClose>;

double unixMillis(Date date) { return date.unixSeconds() * 1000; }
Date fromUnixMillis(double millis) { return Date::fromUnixSeconds(millis / 1000); }

// The local time of day, to the millisecond, that `addingDays` carries to the new day.
struct LocalTime {
    CalendarDay day;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

} // namespace

// Set up once per zone; every operation works on its own clone, so calendars stay immutable and thread-safe.
// Its closer is its own: a type the header names must not hold one of this file's anonymous namespace.
struct Calendar::Prototype {
    struct Close {
        void operator()(UCalendar* calendar) const { calendarLibrary().close(calendar); }
    };
    std::unique_ptr<UCalendar, Close> calendar;
};

std::string UnknownTimeZone::describe() const { return "unknown time zone \"" + identifier + "\""; }

Calendar::Calendar(std::string zoneIdentifier, std::shared_ptr<const Prototype> prototype)
    : zoneIdentifier_(std::move(zoneIdentifier)), prototype_(std::move(prototype)) {}

std::expected<Calendar, UnknownTimeZone> Calendar::inZone(std::string_view identifier) {
    const auto zone = utf16(identifier);
    UErrorCode status = U_ZERO_ERROR;
    UChar canonical[64];
    UBool isSystemZone = false;
    const auto& icu = calendarLibrary();
    const int32_t length = icu.getCanonicalTimeZoneID(zone.data(), static_cast<int32_t>(zone.size()), canonical, 64,
                                                      &isSystemZone, &status);
    // The library reads an identifier it does not know as "Etc/Unknown" and calculates in GMT without a word.
    if (U_FAILURE(status) || std::u16string_view(canonical, length) == u"Etc/Unknown")
        return std::unexpected(UnknownTimeZone{std::string(identifier)});

    std::unique_ptr<UCalendar, Prototype::Close> calendar(
        icu.open(zone.data(), static_cast<int32_t>(zone.size()), "en_US_POSIX", UCAL_GREGORIAN, &status));
    if (U_FAILURE(status)) return std::unexpected(UnknownTimeZone{std::string(identifier)});
    icu.setAttribute(calendar.get(), UCAL_SKIPPED_WALL_TIME, UCAL_WALLTIME_LAST);
    icu.setAttribute(calendar.get(), UCAL_REPEATED_WALL_TIME, UCAL_WALLTIME_FIRST);
    return Calendar(std::string(identifier), std::make_shared<const Prototype>(Prototype{std::move(calendar)}));
}

Calendar Calendar::withLocale(std::string locale) const {
    Calendar copy = *this;
    copy.locale_ = std::move(locale);
    return copy;
}

Calendar Calendar::current() {
    // hostTimeZoneIdentifier only answers zones that inZone accepts.
    return *inZone(hostTimeZoneIdentifier(std::getenv("TZ"), "/etc/localtime"));
}

namespace {

CalendarHandle clone(const UCalendar* prototype) {
    UErrorCode status = U_ZERO_ERROR;
    CalendarHandle calendar(calendarLibrary().clone(prototype, &status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// A clone of `prototype` set to `date`, or nothing when `date` is not a time the calendar can hold.
CalendarHandle calendarAt(const UCalendar* prototype, Date date) {
    if (!std::isfinite(date.sinceReferenceDate)) return nullptr;
    auto calendar = clone(prototype);
    if (!calendar) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    calendarLibrary().setMillis(calendar.get(), unixMillis(date), &status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

std::optional<int> field(UCalendar* calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t value = calendarLibrary().get(calendar, which, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

std::optional<LocalTime> localTime(UCalendar* calendar) {
    const auto year = field(calendar, UCAL_EXTENDED_YEAR);
    const auto month = field(calendar, UCAL_MONTH);
    const auto day = field(calendar, UCAL_DATE);
    const auto hour = field(calendar, UCAL_HOUR_OF_DAY);
    const auto minute = field(calendar, UCAL_MINUTE);
    const auto second = field(calendar, UCAL_SECOND);
    const auto millisecond = field(calendar, UCAL_MILLISECOND);
    if (!year || !month || !day || !hour || !minute || !second || !millisecond) return std::nullopt;
    return LocalTime{{*year, *month + 1, *day}, *hour, *minute, *second, *millisecond};
}

// Every local time becomes an instant here, so skipped and repeated times resolve one way throughout.
std::optional<Date> instant(const UCalendar* prototype, const LocalTime& time) {
    auto calendar = clone(prototype);
    if (!calendar) return std::nullopt;
    UCalendar* c = calendar.get();
    const auto& icu = calendarLibrary();
    icu.clear(c);
    icu.set(c, UCAL_EXTENDED_YEAR, time.day.year);
    icu.set(c, UCAL_MONTH, time.day.month - 1);
    icu.set(c, UCAL_DATE, time.day.day);
    icu.set(c, UCAL_HOUR_OF_DAY, time.hour);
    icu.set(c, UCAL_MINUTE, time.minute);
    icu.set(c, UCAL_SECOND, time.second);
    icu.set(c, UCAL_MILLISECOND, time.millisecond);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = icu.getMillis(c, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUnixMillis(millis);
}

} // namespace

std::optional<Date> Calendar::addingDays(int days, Date date) const {
    const auto calendar = calendarAt(prototype_->calendar.get(), date);
    if (!calendar) return std::nullopt;
    if (days == 0) return date;
    auto time = localTime(calendar.get());
    if (!time) return std::nullopt;
    if (__builtin_add_overflow(time->day.day, days, &time->day.day)) return std::nullopt;
    const auto moved = instant(prototype_->calendar.get(), *time);
    if (!moved) return std::nullopt;
    // The calendar keeps whole milliseconds; the rest of the original time comes along unchanged.
    const double millis = unixMillis(date);
    return *moved + (millis - std::floor(millis)) / 1000;
}

std::optional<int> Calendar::weekday(Date date) const {
    const auto calendar = calendarAt(prototype_->calendar.get(), date);
    if (!calendar) return std::nullopt;
    return field(calendar.get(), UCAL_DAY_OF_WEEK);
}

std::optional<CalendarDay> Calendar::day(Date date) const {
    const auto calendar = calendarAt(prototype_->calendar.get(), date);
    if (!calendar) return std::nullopt;
    const auto time = localTime(calendar.get());
    if (!time) return std::nullopt;
    return time->day;
}

std::optional<Date> Calendar::date(CalendarDay day, int hour, int minute) const {
    return instant(prototype_->calendar.get(), LocalTime{day, hour, minute});
}

} // namespace mirelund
