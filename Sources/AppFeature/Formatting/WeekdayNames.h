#pragma once

// The names of the days of the week in a locale, from the locale data of the formatting library: the very
// short stand-alone symbols of a row of day buttons ("M" for Monday in "en_US", "D" for Tuesday in "de_DE")
// and the full stand-alone names a screen reader says for them. Indexed by weekday number, 1 Sunday to
// 7 Saturday, whatever day the locale starts its week on.
//
// A locale the library does not know is worded by its root locale's data. Nothing comes back when the data
// does not hold exactly seven names. The library is loaded on first use; any thread may ask.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app::WeekdayNames {

using Week = std::array<std::string, 7>; // [0] is Sunday

[[nodiscard]] std::optional<Week> veryShortSymbols(std::string_view locale);
[[nodiscard]] std::optional<Week> fullNames(std::string_view locale);

} // namespace mirelund::app::WeekdayNames
