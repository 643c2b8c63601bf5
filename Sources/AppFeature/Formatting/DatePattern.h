#pragma once

// Dates in a fixed pattern ("EEE HH:mm", "HH:mm") with the words of the user's locale and the calendar's time
// zone: how the schedules pane names a past or coming run. The locale is passed in, never read from the
// process. The formatting library is loaded on first use; a locale it does not know takes its root locale's
// words, and a date it cannot format gives an empty text.

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"

#include <string>
#include <string_view>

namespace mirelund::app::DatePattern {

// `pattern` in the formatting library's pattern letters, ASCII only.
[[nodiscard]] std::string text(Date date, std::string_view pattern, std::string_view locale, const Calendar& calendar);

} // namespace mirelund::app::DatePattern
