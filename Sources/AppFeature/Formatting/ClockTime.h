#pragma once

// Times of day as the application shows them.
//
// `text` is the locale's short time style with no date ("10:25" in "de_DE", "10:25 AM" in "en_US", whatever
// characters the locale's data puts there), in the calendar's time zone. The locale is always passed in, never
// read from the process, so that tests and previews choose it. The formatting library is loaded on first use;
// a locale it does not know is formatted by its root locale's rules, and a date it cannot format gives an empty
// text.
//
// `ofMinute` and `window` are the fixed 24-hour forms of a schedule's minutes, whatever the locale:
// "07:05", and "23:00–01:00" for a window that runs past midnight (the end is the start plus the whole minutes
// of the length, modulo a day).

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"

#include <string>
#include <string_view>

namespace mirelund::app::ClockTime {

[[nodiscard]] std::string text(Date date, std::string_view locale, const Calendar& calendar);
// `minuteOfDay` taken modulo a day first, so 1440 reads "00:00".
[[nodiscard]] std::string ofMinute(int minuteOfDay);
[[nodiscard]] std::string window(int startMinute, double durationSeconds);

} // namespace mirelund::app::ClockTime
