#pragma once

// Whole minutes of dates as the application shows them: the end of a session or of a stretch is rounded up,
// the moment a break gives way to blocking again is rounded down. Minutes are counted from the reference date
// (2001-01-01 00:00:00 UTC), so they coincide with wall-clock minutes in every zone whose offset is whole
// minutes.
//
// Both roundings first snap a date that lies within one second (inclusive) of the nearest whole minute to that
// minute, so that a reckoning a fraction of a second off never moves a shown time by a minute: 10:23:59.2 rounds
// up to 10:24, and 10:24:59.5 rounds down to 10:25.

#include "MirelundCore/Date.h"

namespace mirelund::app::MinuteRounding {

[[nodiscard]] Date roundedUpToMinute(Date date);
[[nodiscard]] Date roundedDownToMinute(Date date);
// The start of the date's own minute, without the snap.
[[nodiscard]] Date startOfMinute(Date date);

} // namespace mirelund::app::MinuteRounding
