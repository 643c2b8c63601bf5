#pragma once

// Every text the start widget shows, and the formatters of its lengths, clock times and list names. The
// constants are fixed English; only lengths and clock times follow the caller's locale and calendar (whose
// time zone the clock time is read in, not the process's).
//
// A length is whole hours and minutes in the locale's short unit names, zero units left out, joined by the
// locale's unit list ("1 hr, 30 min" in US English). The minutes are rounded to the nearest, a half to the even
// neighbour, and 60 of them carry into the hour, so 3,599 s reads "1 hr". Under a minute there is no unit to
// show, and the length reads "less than a minute".

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"

#include <span>
#include <string>
#include <string_view>

namespace mirelund::widget::StartWidgetWords {

inline constexpr std::string_view title = "Start a block";
inline constexpr std::string_view description = "Start your last block, and see the one that's running.";
inline constexpr std::string_view start = "Start";
inline constexpr std::string_view warning = "Can't be stopped early";
inline constexpr std::string_view confirm = "Press again";
inline constexpr std::string_view open = "Open Mirelund";
inline constexpr std::string_view controlDescription = "See your blocks.";
inline constexpr std::string_view emptyTitle = "No block yet";
inline constexpr std::string_view emptyAction = "Set up a block";
inline constexpr std::string_view underAMinute = "less than a minute";

// "Social + News".
[[nodiscard]] std::string name(std::span<const std::string> names);
// "Social, News".
[[nodiscard]] std::string listNames(std::span<const std::string> names);
// "Start · 1 hr".
[[nodiscard]] std::string startTitle(double duration, std::string_view locale);
// "1 hr · Social + News".
[[nodiscard]] std::string question(std::string_view name, double duration, std::string_view locale);
// "Ends at 9:30 PM".
[[nodiscard]] std::string ends(Date moment, const Calendar& calendar, std::string_view locale);
// "Scheduled until 12:00".
[[nodiscard]] std::string scheduled(Date until, const Calendar& calendar, std::string_view locale);
// The length as the faces show it.
[[nodiscard]] std::string length(double duration, std::string_view locale);

} // namespace mirelund::widget::StartWidgetWords
