#pragma once

// Lengths of time as the application words them, the one source for every sentence, chip and notice:
//
//   spelled(5400)  "1 hour 30 minutes"   in sentences; seconds under a whole minute are dropped
//   brief(5400)    "1h30m"               on chips
//   counted(1, "minute")  "1 minute"; counted(3, "minute")  "3 minutes"
//   countdown(59)  "less than a minute"; countdown(119)  "1 minute"
//
// The seconds are first rounded to the nearest whole second, halves away from zero. Inputs are finite lengths
// well inside a 64-bit count of seconds, which is all the application produces; others give some text but no
// promise about it.

#include <string>
#include <string_view>

namespace mirelund::app::LengthText {

[[nodiscard]] std::string spelled(double seconds);
[[nodiscard]] std::string brief(double seconds);
// The count, a space and the noun, with "s" added unless the count is exactly 1.
[[nodiscard]] std::string counted(long long count, std::string_view noun);
// How soon something starts: under 60 s "less than a minute", else the whole minutes counted.
[[nodiscard]] std::string countdown(double seconds);

} // namespace mirelund::app::LengthText
